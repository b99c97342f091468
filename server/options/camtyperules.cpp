/*
 * Decides what the Basic page offers and enables for a camera type and connection. After a type
 * change, ConnectionAfterTypeChange and ModelAfterTypeChange settle the connection and the model,
 * and BasicFields maps type, connection and the reset tick to the enabled controls. The Selection
 * functions turn a stored value into a list position, falling back to a default when the list
 * lacks it. Nothing here keeps state between calls.
 */
#include "server/options/camtyperules.h"

#include <algorithm>
#include <array>

#include "server/config/camconfig.h"

namespace {

constexpr std::array<int, 6> kSpeeds = {1200, 2400, 4800, 9600, 19200, 38400};

// A model's position in its list is the number stored in the record, so new names belong at the
// end; inserting one would shift the meaning of saved numbers.
constexpr std::array<std::string_view, 3> kBewardModels = {"Beward", "Beward BD-133", "Beward BD-135"};
constexpr std::array<std::string_view, 14> kBoschModels = {
    "CBC ZC-NAF27",
    "Bosch-AutoDome",
    "Bosch-AutoDome Bilinx",
    "Bosch-AutoDome Easy",
    "Dll_Model1",
    "Dll-Model2",
    "JVC TK-C676",
    "Panasonic WV-CS850",
    "Pelco Spectra D-Protocol",
    "Pelco Spectra P-Protocol",
    "Plettac FWE52 / SVD 206 / SVD 106",
    "Sensormatic SpeedDome Ultra",
    "American Dynamics SpeedDome Ultra",
    "Sony-EVI-D100",
};
constexpr int kBoschDefaultModel = 2;

}   // namespace

int ConnectionAfterTypeChange(int camType, int previousConnection)
{
    const std::vector<int> offered = OfferedConnections(camType);
    if (offered.empty())
        return -1;
    if (std::find(offered.begin(), offered.end(), previousConnection) != offered.end())
        return previousConnection;
    // The order of OfferedConnections matters: its first entry becomes the connection when the
    // previous one is not on offer.
    return offered.front();
}

BasicFieldStates BasicFields(int camType, int connection, bool resetTicked)
{
    BasicFieldStates f;
    switch (connection) {
    case -1:
        break;
    case kConnQV485Comm:
    case kConnQV485QVDA:
    case kConnRS485Comm:
    case kConnRS485QVDA:
        f.comPort = f.address485 = true;
        f.speedShown = connection == kConnRS485Comm;
        break;
    case kConnIPCamera:
        f.search = f.ipAddress = f.userName = f.password = true;
        f.comPort = camType == kCamAxis || camType == kCamLGIP || camType == kCamAvigilon;
        f.model = camType == kCamBeward;
        break;
    case kConnCBCIPServer:
    case kConnHikvision:
        f.comPort = f.search = f.ipAddress = f.userName = f.password = true;
        break;
    case kConnDallmeier:
        f.comPort = f.address485 = f.search = f.ipAddress = f.password = true;
        break;
    case kConnBosch:
        f.comPort = f.search = f.ipAddress = f.userName = f.password = f.model = true;
        break;
    default:
        f.comPort = f.address485 = f.search = f.ipAddress = f.userName = f.password = true;
        break;
    }
    // Set after the switch because they depend on the type and the tick, not the connection; they
    // apply even for -1.
    f.checkWork = camType == kCamCBCPt;
    f.reset = camType == kCamCBCPt || camType == kCamSamsungVeyra;
    f.resetMinutes = f.reset && resetTicked;
    return f;
}

std::vector<int> ComPortChoices(int connection)
{
    const int count = (connection == kConnRS485AxisHTTP || connection == kConnRS485QVIPHTTP) ? 2 : 32;
    std::vector<int> choices(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        choices[static_cast<std::size_t>(i)] = i;
    return choices;
}

int ComPortSelection(const std::vector<int>& choices, int comm)
{
    const auto it = std::find(choices.begin(), choices.end(), comm);
    // Port 5 on a two-port list is not found and selects position 0.
    return it == choices.end() ? 0 : static_cast<int>(it - choices.begin());
}

std::span<const int> SerialSpeeds()
{
    return kSpeeds;
}

int SpeedSelection(int speed)
{
    auto it = std::find(kSpeeds.begin(), kSpeeds.end(), speed);
    // kDefaultSerialSpeed has to be in kSpeeds; without it the result would be 6, one past the
    // last position.
    if (it == kSpeeds.end())
        it = std::find(kSpeeds.begin(), kSpeeds.end(), kDefaultSerialSpeed);
    return static_cast<int>(it - kSpeeds.begin());
}

std::vector<std::string_view> ModelNames(int camType)
{
    if (camType == kCamBeward)
        return {kBewardModels.begin(), kBewardModels.end()};
    if (camType == kCamBosch)
        return {kBoschModels.begin(), kBoschModels.end()};
    return {};
}

int ModelSelection(int camType, int model)
{
    const std::size_t count = ModelNames(camType).size();
    if (count == 0)
        return -1;
    if (model >= 0 && static_cast<std::size_t>(model) < count)
        return model;
    // For kCamBosch both -1 and 14 give 2, while an out-of-range kCamBeward model gives 0.
    return camType == kCamBosch ? kBoschDefaultModel : 0;
}

int ModelAfterTypeChange(int camType, int model)
{
    // Only -1 is replaced; another out-of-range number passes through, and ModelSelection picks
    // the default for it.
    return (camType == kCamBosch && model == -1) ? kBoschDefaultModel : model;
}
