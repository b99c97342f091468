/*
 * Checks what was entered on the camera sheet's pages and copies it into a CCamConfig. The Apply
 * functions return the first failed FieldCheck before writing anything. For the Basic page both
 * the checks and the copying ask BasicFields which controls are enabled; ApplyBasicPage checks and
 * then hands over to TakeBasicSettings, which can also run alone and silently skips numbers that
 * do not pass. Passwords go through TakePassword, so that a box still holding the marker keeps the
 * stored one.
 */
#include "server/options/camrecordedit.h"

#include <climits>

#include "platform/base/textconv.h"
#include "server/config/cameraaddress.h"
#include "server/options/camtyperules.h"
#include "server/options/optionsresources.h"

namespace {

std::string Label(UINT dialog, int control)
{
    return Utf16ToUtf8(LoadOptionsDialogText(dialog, kLabelOf + control));
}

std::string ResetLabel()
{
    // The minutes box is named by the text of the tick box itself, hence no kLabelOf here.
    return Utf16ToUtf8(LoadOptionsDialogText(IDD_CAM_NAME, IDC_RESET));
}

// The five values excluded here are the ones for which BasicFields does not enable the address
// box; a new serial connection has to be added in both places.
bool NeedsIpAddress(int connection)
{
    return connection != -1 && connection != kConnQV485Comm && connection != kConnQV485QVDA &&
           connection != kConnRS485Comm && connection != kConnRS485QVDA;
}

FieldCheck CheckPasswordPair(int control, const std::string& password, const std::string& confirmation)
{
    // Compared before the marker test: typing in one box while the other still holds the marker
    // counts as a mismatch, and the marker itself is not measured as a password.
    if (password != confirmation)
        return FieldCheck::Fail(control, Utf16ToUtf8(LoadOptionsString(IDS_PASSWORDS_DIFFER)));
    if (password == kPasswordMarker)
        return FieldCheck::Pass();
    return CheckPasswordLength(control, Label(IDD_CAM_ACCESS, control), password);
}

}   // namespace

FieldCheck CheckAddress485(std::string_view text, int& address)
{
    return CheckNumber(IDC_ADDR485, Label(IDD_CAM_NAME, IDC_ADDR485), text, kMinAddress485, kMaxAddress485, address);
}

void TakeBasicSettings(const BasicPageInput& input, CCamConfig& record)
{
    // A disabled control may show a value the page never checks (a type-13 record with
    // "Reset camera every" ticked and 0 minutes): only enabled controls change the record.
    const BasicFieldStates f = BasicFields(input.camType, input.connection, input.reset);
    record.name = input.name;
    record.camType = input.camType;
    if (input.connection != -1)
        record.connection = input.connection;
    if (f.comPort && input.comPort != -1)
        record.comm = input.comPort;
    // The record's connection decides, not the input's: with an input of -1 the stored connection
    // still stands and can bring the speed here.
    if (record.connection == kConnRS485Comm)
        record.commSpeed = input.speed > 0 ? input.speed : 9600;
    int address = 0;
    if (f.address485 && CheckAddress485(input.address485, address).ok)
        record.addr485 = address;
    if (f.ipAddress)
        record.addrINet = input.ipAddress;
    if (f.userName)
        record.iNetUser = input.userName;
    if (f.password && input.password.size() <= kMaxPasswordBytes)
        TakePassword(input.password, record.iNetPass);
    if (f.model && input.modelIndex != -1)
        record.model = input.modelIndex;
    if (f.checkWork)
        record.checkWork = input.checkWork ? 1 : 0;
    if (f.reset)
        record.reset = input.reset ? 1 : 0;
    // The label is empty because the message of a failed check is dropped here; text such as
    // "2000" leaves resetTimeout as it was.
    int minutes = 0;
    if (f.resetMinutes && CheckNumber(IDC_RESET_MINUTES, "", input.resetMinutes, 1, 1440, minutes).ok)
        record.resetTimeout = minutes;
}

FieldCheck ApplyBasicPage(const BasicPageInput& input, CCamConfig& record)
{
    if (input.name.empty())
        return WrongParameter(IDC_CAM_NAME);
    const BasicFieldStates f = BasicFields(input.camType, input.connection, input.reset);
    // Receives the parsed numbers just for the checks; TakeBasicSettings parses the same text
    // again, so the ranges in the two functions have to agree.
    int value = 0;
    if (f.address485) {
        if (FieldCheck c = CheckAddress485(input.address485, value); !c.ok)
            return c;
    }
    if (f.ipAddress) {
        if (NeedsIpAddress(input.connection) && input.ipAddress.empty())
            return WrongParameter(IDC_IP_ADDRESS);
        if (!input.ipAddress.empty()) {
            if (std::optional<std::string> problem = CameraAddressProblem(input.ipAddress))
                return FieldCheck::Fail(IDC_IP_ADDRESS, Label(IDD_CAM_NAME, IDC_IP_ADDRESS) + ": " + *problem);
        }
    }
    if (f.password && input.password != kPasswordMarker) {
        if (FieldCheck c = CheckPasswordLength(IDC_INET_PASS, Label(IDD_CAM_NAME, IDC_INET_PASS), input.password);
            !c.ok)
            return c;
    }
    if (f.resetMinutes) {
        if (FieldCheck c = CheckNumber(IDC_RESET_MINUTES, ResetLabel(), input.resetMinutes, 1, 1440, value); !c.ok)
            return c;
    }
    TakeBasicSettings(input, record);
    return FieldCheck::Pass();
}

FieldCheck ApplyAccessPage(const AccessPageInput& input, CCamConfig& record)
{
    if (FieldCheck c = CheckPasswordPair(IDC_USER_PASS, input.userPass, input.userPassConfirm); !c.ok)
        return c;
    if (FieldCheck c = CheckPasswordPair(IDC_ADMIN_PASS, input.adminPass, input.adminPassConfirm); !c.ok)
        return c;
    // Starts from the stored value, so a page without the timeout box writes the same number back.
    int release = record.releaseTime;
    if (input.hasReleaseTime) {
        if (FieldCheck c = CheckNumber(IDC_RELEASE_TIME, Label(IDD_CAM_ACCESS, IDC_RELEASE_TIME), input.releaseTime,
                                       0, INT_MAX, release);
            !c.ok)
            return c;
    }
    TakePassword(input.userPass, record.userPass);
    TakePassword(input.adminPass, record.adminPass);
    record.releaseTime = release;
    return FieldCheck::Pass();
}

FieldCheck ApplyNivoPage(bool setSensor, const std::string& sensorText, CCamConfig& record)
{
    // With the check cleared the text is not looked at, and the stored sensor number survives for
    // the next time it is set.
    int sensor = record.NIVOSensor;
    if (setSensor) {
        if (FieldCheck c = CheckNumber(IDC_NIVO_SENSOR, Label(IDD_CAM_NIVO, IDC_NIVO_SENSOR), sensorText, 0, 32, sensor);
            !c.ok)
            return c;
    }
    record.setNIVOSensor = setSensor ? 1 : 0;
    record.NIVOSensor = sensor;
    return FieldCheck::Pass();
}

FieldCheck ApplyMiscPage(const std::string& offTimeText, CCamConfig& record)
{
    int offTime = 0;
    if (FieldCheck c = CheckNumber(IDC_OFF_TIME, Label(IDD_CAM_MISC, IDC_OFF_TIME), offTimeText, 100, 10000, offTime);
        !c.ok)
        return c;
    record.offTime = offTime;
    return FieldCheck::Pass();
}

FieldCheck ApplyGroupBasicPage(const std::string& userName, const std::string& password, CCamConfig& working)
{
    // The marker stands for an unchanged password, so its own length is not checked.
    if (password != kPasswordMarker) {
        if (FieldCheck c = CheckPasswordLength(IDC_INET_PASS, Label(IDD_CAM_NAME_GROUP, IDC_INET_PASS), password);
            !c.ok)
            return c;
    }
    working.iNetUser = userName;
    TakePassword(password, working.iNetPass);
    return FieldCheck::Pass();
}
