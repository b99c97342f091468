/*
 * Settings are copied from a registry key into CClientSettings and a small window-state structure.
 * ImportRegistrySettings opens the key, sets a few members to fixed starting values and overwrites
 * them with what the registry holds, then passes the same key on for the programs and the host
 * cameras. The small read helpers touch their target only after a successful read, which is what
 * lets a starting value survive a missing entry. Lists are stored as numbered sub-keys beside a
 * Count value, and reading them stops at the first gap.
 */
#include "client/settings/registryimport.h"

#include "client/registrykey.h"
#include "platform/base/textconv.h"

namespace {

constexpr char16_t kClientKey[] = u"Software\\Quorvel\\Veyra\\Client";

// Reads a 4-byte value into an int member; unchanged when it cannot.
bool ReadRegInt(const CRegistryKey& key, const char16_t* name, int& member)
{
    DWORD value = 0;
    if (!key.QueryDWORD(name, value))
        return false;
    // The bits are kept and the sign may change: 0xFFFFFFFF becomes -1, which is how a negative
    // window position arrives.
    member = static_cast<int>(value);
    return true;
}

// The text counterpart of ReadRegInt: the UTF-16 value is stored as UTF-8, and the member keeps
// its text when the read fails.
bool ReadRegText(const CRegistryKey& key, const char16_t* name, std::string& member)
{
    std::u16string value;
    if (!key.QueryString(name, value))
        return false;
    member = Utf16ToUtf8(value);
    return true;
}

// Pieces of a text split at line feeds, empty pieces left out.
std::vector<std::string> SplitRegLines(const std::string& text)
{
    std::vector<std::string> pieces;
    std::size_t begin = 0;
    // "a\n\nb" gives "a" and "b": the empty piece at position 2 has end == begin and is skipped.
    // After the last piece, begin is size() + 1, which ends the loop. An empty text gives an empty
    // list.
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        if (end > begin)
            pieces.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return pieces;
}

bool OpenRegSubKey(CRegistryKey& sub, const CRegistryKey& parent, const std::u16string& name)
{
    // Tests the parent first, so a parent that failed to open simply yields false and its handle
    // is not used.
    return parent.IsOpen() && sub.Open(parent.Handle(), name, false, KEY_READ);
}

// Reads Program0, Program1 and so on, up to Count. A program lacking its key, name, cycle or step
// count ends the whole import, but those already appended stay.
void ImportPrograms(const CRegistryKey& key, SPrograms& programs)
{
    CRegistryKey list;
    int count = 0;
    if (!OpenRegSubKey(list, key, u"Programs") || !ReadRegInt(list, u"Count", count) || count == 0)
        return;
    for (int n = 0; n < count; ++n) {
        CRegistryKey programKey;
        SProgram program;
        int steps = 0;
        if (!OpenRegSubKey(programKey, list, u"Program" + Utf8ToUtf16(std::to_string(n))) ||
            !ReadRegText(programKey, u"Name", program.name) || !ReadRegInt(programKey, u"Cycle", program.cycle) ||
            !ReadRegInt(programKey, u"Count", steps))
            return;
        // A missing step key ends only this program's steps. With Count 5 and Command0 to Command2
        // present, the program is still added, with three steps.
        for (int k = 0; k < steps; ++k) {
            CRegistryKey stepKey;
            if (!OpenRegSubKey(stepKey, programKey, u"Command" + Utf8ToUtf16(std::to_string(k))))
                break;
            // A fresh step for each key, so a value missing there keeps the structure's default
            // instead of the previous step's value.
            SProgramCommand step;
            (void)ReadRegText(stepKey, u"Device", step.device);
            (void)ReadRegInt(stepKey, u"Preset", step.nParam1);
            (void)ReadRegInt(stepKey, u"Duration", step.duration);
            (void)ReadRegInt(stepKey, u"Speed", step.nParam3);
            (void)ReadRegInt(stepKey, u"Cmd", step.cmd);
            program.commands.push_back(std::move(step));
        }
        programs.programs.push_back(std::move(program));
    }
}

// The link's own switches are read one by one and may each be missing, whereas a camera needs all
// three of its texts.
void ImportHostCameras(const CRegistryKey& key, SHostLinkSettings& host)
{
    CRegistryKey link;
    if (!OpenRegSubKey(link, key, u"Marnholt"))
        return;
    (void)ReadRegInt(link, u"SnapToWindow", host.snapToWindow);
    (void)ReadRegInt(link, u"SetAlpha", host.setAlpha);
    (void)ReadRegInt(link, u"Alpha", host.alpha);
    (void)ReadRegInt(link, u"Hide", host.hide);
    (void)ReadRegInt(link, u"Flash", host.flash);
    (void)ReadRegInt(link, u"ProportionalSpeed", host.proportionalSpeed);
    int count = 0;
    if (!ReadRegInt(link, u"Count", count))
        return;
    // A negative count runs no pass. The first incomplete camera ends the loop, and the earlier
    // ones remain in the list.
    for (int i = 0; i < count; ++i) {
        CRegistryKey dev;
        SMhCam cam;
        if (!OpenRegSubKey(dev, link, u"Dev" + Utf8ToUtf16(std::to_string(i))) ||
            !ReadRegText(dev, u"DeviceName", cam.device) || !ReadRegText(dev, u"CamName", cam.name) ||
            !ReadRegText(dev, u"CamMoniker", cam.mk))
            return;
        host.cams.push_back(std::move(cam));
    }
}

}   // namespace

// The result of opening the key is dropped, and the resets below are made either way. Each reset
// stands before its read, since the other order would wipe the imported value.
void ImportRegistrySettings(CClientSettings& s, SImportedWindowState& window)
{
    // Read only: the import never changes the legacy key, so a read-only registry serves.
    CRegistryKey key;
    (void)key.Open(HKEY_LOCAL_MACHINE, kClientKey, false, KEY_READ);

    std::string text;
    // The default list is replaced as a whole when the value exists, not extended.
    s.net.bindings.assign(1, "0.0.0.0");
    if (ReadRegText(key, u"Binding", text))
        s.net.bindings = SplitRegLines(text);
    s.net.servers.clear();
    if (ReadRegText(key, u"Servers", text))
        s.net.servers = SplitRegLines(text);

    (void)ReadRegInt(key, u"bAutoSearch", s.net.autoSearch);
    (void)ReadRegInt(key, u"bAutoSearchPort", s.net.autoSearchPort);
    s.caption = 1;
    (void)ReadRegInt(key, u"bCaption", s.caption);
    (void)ReadRegInt(key, u"bDevList", s.deviceList);
    // Read as a DWORD directly, without the conversion to int that ReadRegInt makes.
    DWORD alpha = 0;
    if (key.QueryDWORD(u"bAlpha", alpha))
        s.alpha = alpha;
    // The optional members are set only after a successful read, so a missing coordinate stays
    // distinct from a stored 0.
    int position = 0;
    if (ReadRegInt(key, u"x", position))
        window.x = position;
    if (ReadRegInt(key, u"y", position))
        window.y = position;
    s.topmost = 0;
    (void)ReadRegInt(key, u"bTopmost", s.topmost);
    (void)ReadRegInt(key, u"bUseNIVOSwitchServer", s.nivoKeys.use);

    (void)ReadRegInt(key, u"nProxyType", s.net.proxyType);
    s.net.proxyAddr.clear();
    (void)ReadRegText(key, u"strSocks4Addr", s.net.proxyAddr);
    // Name i belongs to speed[i], so this order has to follow the index constants of
    // SSpeedSettings.
    static constexpr const char16_t* kSpeedValues[SSpeedSettings::kCount] = {
        u"nHSpeed", u"nVSpeed", u"nHSpeedS", u"nVSpeedS", u"nHSpeedC", u"nVSpeedC", u"nHSpeedCS", u"nVSpeedCS"};
    for (int i = 0; i < SSpeedSettings::kCount; ++i)
        (void)ReadRegInt(key, kSpeedValues[i], s.speed.speed[std::size_t(i)]);
    (void)ReadRegInt(key, u"bMainWindowContextMenu", window.mainWindowContextMenu);
    (void)ReadRegInt(key, u"PowerButtonMode", s.powerButtonMode);

    // Both calls append to the lists they are given, so running the import twice on the same
    // settings would double the entries.
    ImportPrograms(key, s.programs);
    ImportHostCameras(key, s.hostLink);
}
