/*
 * One set of functions both loads and saves the client settings as a tree of configuration
 * elements. SettingsIo carries the direction, so each field is named once and the two directions
 * cannot drift apart; code that applies to one direction asks Writing(). ExchangeClientSettings
 * goes through the sections, and the nested lists call an Item-based function for each entry.
 * Sections and items check a type first, and on a load a wrong type leaves their fields unread.
 * Some steps depend on order, since a value read earlier can decide what is read next.
 */
#include "client/settings/settingsexchange.h"

#include "client/settings/settingsio.h"

namespace {

// An action is a child element of its owner, shared by buttons, keys and toolbar buttons. When a
// load finds another type, the action keeps its present values.
void ExchangeAction(SettingsIo& io, SAction& action)
{
    io.Child(u"action", [&](SettingsIo& child) {
        if (child.Type(u"action") != S_OK && !child.Writing())
            return;
        child.Int(u"actionType", action.actionType);
        child.Int(u"nParam", action.nParam);
        child.Text(u"strParam", action.strParam);
    });
}

// An element with a `type` attribute whose fields are read only when the type matches.
template <class Fields>
void TypedElement(SettingsIo& io, const char16_t* name, const char16_t* type, Fields&& fields)
{
    io.Child(name, [&](SettingsIo& element) {
        // A save goes on to the fields whatever Type() returned; the early return is for loads.
        if (element.Type(type) != S_OK && !element.Writing())
            return;
        fields(element);
    });
}

// Exchanges a list entry that is plain text: the string is the element's own content instead of a
// named field within it.
HRESULT ExchangeTextItem(SettingsIo& io, std::string& text)
{
    const HRESULT hr = io.Type(u"BSTR");
    if (hr != S_OK && !io.Writing())
        return hr;
    if (io.Writing()) {
        CComBSTR value{std::u16string_view(Utf8ToUtf16(text))};
        // An empty text leaves the element without content. For others, a null BSTR is noted as
        // out of memory; the error travels through Note(), since the function itself returns S_OK.
        if (!text.empty())
            io.Note(value.m_str ? io.Element()->SetText(value) : E_OUTOFMEMORY);
        return S_OK;
    }
    CComBSTR value;
    // Passing the address of m_str lets the object take over the returned BSTR and free it. If the
    // call fails, text is unchanged.
    if (SUCCEEDED(io.Element()->GetText(&value.m_str)))
        text = Utf16ToUtf8(value.View());
    return S_OK;
}

// Item exchanges: the item's own type first, then its fields.
template <class Fields>
HRESULT Item(SettingsIo& io, const char16_t* type, Fields&& fields)
{
    // On a load the result of the type check goes back to the caller, so an entry of a foreign
    // type is reported before its fields are touched.
    const HRESULT hr = io.Type(type);
    if (hr != S_OK && !io.Writing())
        return hr;
    fields();
    return S_OK;
}

// The type is a parameter because joystick and mouse buttons have the same fields but different
// type names, "jbutton" and "mbutton".
HRESULT ExchangeButton(SettingsIo& io, SButtonBinding& button, const char16_t* type)
{
    return Item(io, type, [&] {
        io.Int(u"ofs", button.ofs);
        ExchangeAction(io, button.action);
    });
}

HRESULT ExchangeCommand(SettingsIo& io, SProgramCommand& step)
{
    return Item(io, u"command", [&] {
        io.Text(u"device", step.device);
        io.Int(u"cmd", step.cmd);
        // Saved twice with the same value, here and as nParam2. A file with 5 here and 8 there
        // loads as 8.
        io.Int(u"duration", step.duration);
        io.Text(u"PresetName", step.presetName);
        io.Int(u"nParam1", step.nParam1);
        // The duration a second time; read after `duration`, so it wins.
        io.Int(u"nParam2", step.duration);
        io.Int(u"nParam3", step.nParam3);
    });
}

// Each program holds its own list of steps, so this runs inside the list of programs and starts a
// further list one level down.
HRESULT ExchangeProgram(SettingsIo& io, SProgram& program)
{
    return Item(io, u"program", [&] {
        io.Flag(u"cycle", program.cycle);
        io.Text(u"name", program.name);
        io.List(u"commands", program.commands, ExchangeCommand);
    });
}

void ExchangeGridPoints(SettingsIo& io, const char16_t* name, std::array<SFPoint, 9>& points)
{
    // Name i belongs to points[i], and the array's length is the bound of the loop below, so a
    // change in the number of points needs both changed together.
    static constexpr const char16_t* kNames[9] = {u"p0", u"p1", u"p2", u"p3", u"p4", u"p5", u"p6", u"p7", u"p8"};
    TypedElement(io, name, u"zone4", [&](SettingsIo& zone) {
        // Each point has its own typed element. One with a wrong type leaves just its own slot as
        // it was and the others are still read.
        for (std::size_t i = 0; i < points.size(); ++i)
            TypedElement(zone, kNames[i], u"fpoint", [&](SettingsIo& point) {
                point.Real(u"x", points[i].x);
                point.Real(u"y", points[i].y);
            });
    });
}

// The list form of a point. The grids above use the same type and fields but address their points
// by name.
HRESULT ExchangePoint(SettingsIo& io, SFPoint& point)
{
    return Item(io, u"fpoint", [&] {
        io.Real(u"x", point.x);
        io.Real(u"y", point.y);
    });
}

// Exchanges the pan and tilt table. A load fills it in file order and then brings it to kPoints
// entries: with 25 wanted, a file of 20 gets five unset points at the end, and a file of 30 loses
// its last five.
void ExchangeCalibration(SettingsIo& io, SCalibration& calibration)
{
    TypedElement(io, u"ptzByWide", u"ptzByWide", [&](SettingsIo& element) {
        std::vector<SFPoint>& points = calibration.panTilt;
        if (!element.Writing()) {
            // The list update keeps in-memory points that equal a file item in their place
            // and appends the others, which would reorder a partly calibrated table (its
            // unset points all equal). The file's points are the table, in file order.
            if (!XmlConfig::GetChildElement(element.Element(), u"dst", false))
                return;
            // Reached only once the "dst" element is known to exist. Without it the function has
            // already returned, and the table in memory stays complete.
            points.clear();
        }
        element.List(u"dst", points, ExchangePoint);
        // The tracking code indexes the 25 points; a file with fewer or more must not
        // reach it as it is.
        if (!element.Writing())
            points.resize(SCalibration::kPoints, SFPoint{SCalibration::kUnset, SCalibration::kUnset});
    });
}

// One controlling camera with its masks and just one of two calibration forms, chosen by
// controlType.
HRESULT ExchangeControlling(SettingsIo& io, SControllingCamera& camera)
{
    return Item(io, u"controlling", [&] {
        io.Text(u"name", camera.name);
        io.Text(u"mk", camera.mk);
        io.Flag(u"use", camera.use);
        io.Flag(u"auto", camera.autoControl);
        io.Flag(u"calibrationDone", camera.calibrationDone);
        // Has to be exchanged before the test below, because on a load the value just read decides
        // which form is looked for.
        io.Int(u"controlType", camera.controlType);
        // Type 0 uses the two nine-point grids and any other value the pan and tilt table. The
        // form not chosen is neither written nor read, so its values in memory stay as they are.
        if (camera.controlType == 0)
            TypedElement(io, u"hiresByLores", u"hiresByLores", [&](SettingsIo& grid) {
                ExchangeGridPoints(grid, u"controlling", camera.hiresByLores.controlling);
                ExchangeGridPoints(grid, u"controlled", camera.hiresByLores.controlled);
            });
        else
            ExchangeCalibration(io, camera.ptzByWide);
        io.RunList(u"detectionMask", camera.detectionMask);
        io.RunList(u"lowPriorityMask", camera.lowPriorityMask);
    });
}

HRESULT ExchangeRect(SettingsIo& io, SMaskRect& rect)
{
    return Item(io, u"rect", [&] {
        io.Int(u"left", rect.left);
        io.Int(u"top", rect.top);
        io.Int(u"right", rect.right);
        io.Int(u"bottom", rect.bottom);
    });
}

// A controlled camera with its login data, movement limits and masks. It contains the list of the
// cameras that control it, each with its own calibration.
HRESULT ExchangeControlled(SettingsIo& io, SControlledCamera& dome)
{
    return Item(io, u"controlled", [&] {
        io.Text(u"device", dome.device);
        io.Password(u"devicePass", dome.devicePass);
        io.Text(u"cam", dome.cam);
        io.Text(u"mk", dome.mk);
        io.Real(u"centerOffX", dome.centerOffX);
        io.Real(u"centerOffY", dome.centerOffY);
        io.Int(u"zoomType", dome.zoomType);
        io.Int(u"zoomRate", dome.zoomRate);
        io.Flag(u"control", dome.control);
        io.Flag(u"moveHome", dome.moveHome);
        io.Int(u"homePreset", dome.homePreset);
        io.Int(u"homeTimeout", dome.homeTimeout);
        io.Text(u"userControlled", dome.userControlled);
        io.Password(u"passControlled", dome.passControlled);
        io.Text(u"userControlling", dome.userControlling);
        io.Password(u"passControlling", dome.passControlling);
        io.Flag(u"followDetections", dome.followDetections);
        io.Int(u"settleTime", dome.settleTime);
        io.Int(u"homeSettleTime", dome.homeSettleTime);
        io.Int(u"maxFollowTime", dome.maxFollowTime);
        io.Int(u"detectionSkipTime", dome.detectionSkipTime);
        io.Flag(u"useOrder", dome.useOrder);
        io.Int(u"minInterval", dome.minInterval);
        io.List(u"detectionMask", dome.detectionMask, ExchangeRect);
        // Has to follow the list above, so that the map is built from the rectangles just loaded.
        // A save does not change them and needs no rebuild.
        if (!io.Writing())
            dome.BuildMaskMap();
        io.List(u"controlling", dome.controlling, ExchangeControlling);
    });
}

// Shared by the hot keys and the nivoKeys entries, which differ in type name and in whether a
// modifier is stored.
HRESULT ExchangeKey(SettingsIo& io, SKeyBinding& key, const char16_t* type, bool withMod)
{
    return Item(io, type, [&] {
        io.Int(u"key", key.key);
        // Without withMod the field is neither read nor written, and key.mod keeps the value it
        // had.
        if (withMod)
            io.Int(u"mod", key.mod);
        ExchangeAction(io, key.action);
    });
}

// The index is stored along with the icon data, so a button whose data were cleared can still show
// its index's image after a reload.
HRESULT ExchangeToolButton(SettingsIo& io, SToolButton& button)
{
    return Item(io, u"button", [&] {
        io.Int(u"imageIndex", button.imageIndex);
        ExchangeAction(io, button.action);
        io.IconData(u"iconData", button.iconData);
    });
}

}   // namespace

// Runs the whole exchange in one direction, given by write, between rootElement and s. A section
// that is skipped on a load leaves its members as the caller set them, so s should hold sensible
// defaults or earlier imports beforehand.
HRESULT ExchangeClientSettings(bool write, IConfigElement* rootElement, CClientSettings& s)
{
    SettingsIo root(write, rootElement);

    TypedElement(root, u"net", u"net", [&](SettingsIo& io) {
        // Automatic search lasts one session: every load and every save clears it first.
        s.net.autoSearch = 0;
        // The clearing above changes s on a save too, so 0 is what gets written, and the settings
        // in memory hold 0 afterwards.
        io.Flag(u"autoSearch", s.net.autoSearch);
        io.Int(u"autoSearchPort", s.net.autoSearchPort);
        io.Int(u"proxyType", s.net.proxyType);
        io.Text(u"proxyAddr", s.net.proxyAddr);
        io.List(u"bindings", s.net.bindings, ExchangeTextItem);
        io.List(u"servers", s.net.servers, ExchangeTextItem);
        // The announcement caps are written only where they differ from their defaults, so
        // a settings file that never set them keeps its form.
        const SNetworkSettings defaults;
        // The test on Writing() comes first, so a load asks for the cap in each case, whatever
        // value is in memory.
        if (!io.Writing() || s.net.maxDevicesPerPeer != defaults.maxDevicesPerPeer)
            io.Int(u"maxDevicesPerPeer", s.net.maxDevicesPerPeer);
        if (!io.Writing() || s.net.maxDevices != defaults.maxDevices)
            io.Int(u"maxDevices", s.net.maxDevices);
    });
    TypedElement(root, u"joystick", u"joystick", [&](SettingsIo& io) {
        io.Guid(u"instance", s.joystick.instance);
        io.Flag(u"invertY", s.joystick.invertY);
        io.Flag(u"useKeySpeed", s.joystick.useKeySpeed);
        io.Int(u"threshold", s.joystick.threshold);
        // The lambda supplies the type name, because the list calls its function with just the
        // element and the entry.
        io.List(u"buttons", s.joystick.buttons,
                [](SettingsIo& item, SButtonBinding& b) { return ExchangeButton(item, b, u"jbutton"); });
    });
    TypedElement(root, u"mouse", u"mouse", [&](SettingsIo& io) {
        io.Flag(u"local", s.mouse.local);
        io.Int(u"wheelFunc", s.mouse.wheelFunc);
        io.Int(u"wheelTime", s.mouse.wheelTime);
        io.List(u"buttons", s.mouse.buttons,
                [](SettingsIo& item, SButtonBinding& b) { return ExchangeButton(item, b, u"mbutton"); });
    });
    TypedElement(root, u"programs", u"programs", [&](SettingsIo& io) {
        io.Flag(u"autoStart", s.programs.autoStart);
        io.Int(u"timeout", s.programs.timeout);
        io.Text(u"autoProg", s.programs.autoProg);
        io.List(u"programs", s.programs.programs, ExchangeProgram);
    });
    // The element's name and its type differ here: "keyboard" is the name and "speed" the type,
    // and the two must not be swapped or made equal.
    TypedElement(root, u"keyboard", u"speed", [&](SettingsIo& io) {
        auto& v = s.speed.speed;
        // The fields go by index constant, so their order here is free and need not match the
        // order of the array.
        io.Int(u"h", v[SSpeedSettings::H]);
        io.Int(u"v", v[SSpeedSettings::V]);
        io.Int(u"hC", v[SSpeedSettings::HC]);
        io.Int(u"vC", v[SSpeedSettings::VC]);
        io.Int(u"hS", v[SSpeedSettings::HS]);
        io.Int(u"vS", v[SSpeedSettings::VS]);
        io.Int(u"hCS", v[SSpeedSettings::HCS]);
        io.Int(u"vCS", v[SSpeedSettings::VCS]);
    });
    TypedElement(root, u"nivoKeys", u"nivoKeys", [&](SettingsIo& io) {
        io.Flag(u"use", s.nivoKeys.use);
        io.Int(u"pollPeriod", s.nivoKeys.pollPeriod);
        // Passing false leaves the modifier out of these keys, unlike the hot keys below, which
        // pass true.
        io.List(u"keys", s.nivoKeys.keys,
                [](SettingsIo& item, SKeyBinding& k) { return ExchangeKey(item, k, u"nivoKey", false); });
    });
    TypedElement(root, u"Marnholt", u"Marnholt", [&](SettingsIo& io) {
        SHostLinkSettings& h = s.hostLink;
        io.Flag(u"use", h.use);
        io.Flag(u"flash", h.flash);
        io.Flag(u"hide", h.hide);
        io.Flag(u"proportionalSpeed", h.proportionalSpeed);
        io.Flag(u"snapToWindow", h.snapToWindow);
        io.Flag(u"setAlpha", h.setAlpha);
        io.Int(u"alpha", h.alpha);
        // The entry has no function of its own; the inner lambda captures item and cam by
        // reference, which holds because Item runs it before returning.
        io.List(u"cams", h.cams, [](SettingsIo& item, SMhCam& cam) {
            return Item(item, u"mhCam", [&] {
                item.Text(u"name", cam.name);
                item.Text(u"mk", cam.mk);
                item.Text(u"device", cam.device);
            });
        });
    });
    TypedElement(root, u"mhKeys", u"mhKeys", [&](SettingsIo& io) {
        SMhKeys& m = s.mhKeys;
        io.Flag(u"use", m.use);
        io.Int(u"pollPeriod", m.pollPeriod);
        io.Text(u"localProtocol", m.localProtocol);
        io.Text(u"remoteProtocol", m.remoteProtocol);
        io.Text(u"user", m.user);
        io.Password(u"pass", m.pass);
        // Each key names its camera by name and mk and carries an action in the same form as the
        // other bindings.
        io.List(u"keys", m.keys, [](SettingsIo& item, SMhKey& key) {
            return Item(item, u"mhKey", [&] {
                item.Text(u"name", key.name);
                item.Text(u"mk", key.mk);
                ExchangeAction(item, key.action);
            });
        });
    });
    // The element itself holds the hot keys; it has no type of its own.
    root.List(u"hotKeys", s.hotKeys, [](SettingsIo& item, SKeyBinding& k) { return ExchangeKey(item, k, u"hotKey", true); },
              nullptr, false);
    TypedElement(root, u"access", u"access", [&](SettingsIo& io) {
        SAccessSettings& a = s.access;
        io.Password(u"adminPass", a.adminPass);
        io.Flag(u"control", a.control);
        io.Flag(u"recallPresets", a.recallPresets);
        io.Flag(u"changePresets", a.changePresets);
        io.Flag(u"menu", a.menu);
        io.Flag(u"runPrograms", a.runPrograms);
        io.Flag(u"terminateClient", a.terminateClient);
    });
    // A section with a single field; the mode is stored in it rather than directly under the root.
    TypedElement(root, u"powerButton", u"powerButton", [&](SettingsIo& io) { io.Int(u"mode", s.powerButtonMode); });
    TypedElement(root, u"toolbar", u"toolbar", [&](SettingsIo& io) {
        SToolbarSettings& t = s.toolbar;
        io.Flag(u"round", t.round);
        // The list update keeps entries that equal a file item in their old place, as described
        // for the calibration table. Button positions matter, so a load starts from an empty list
        // and takes over the file's order.
        if (!io.Writing())
            t.buttons.clear();
        io.List(u"buttons", t.buttons, ExchangeToolButton);
        // Brings the row to exactly kButtons entries after a load: missing ones are filled with
        // default buttons and surplus ones are cut off. Since the list was cleared, a section
        // without a button list ends up with default buttons throughout.
        if (!io.Writing())
            t.buttons.resize(SToolbarSettings::kButtons, SToolButton{});
    });
    // These switches are elements directly under the root, without a typed section around them.
    root.BoolElement(u"showToolbar", s.showToolbar);
    root.BoolElement(u"minimizeToTray", s.minimizeToTray);
    root.BoolElement(u"caption", s.caption);
    root.BoolElement(u"deviceList", s.deviceList);
    root.BoolElement(u"topmost", s.topmost);
    root.BoolElement(u"contextMenu", s.contextMenu);
    root.UlongElement(u"alpha", s.alpha);
    // Unlike the hot keys, this list passes a type name for the list element itself.
    root.List(u"presetNames", s.presetNames,
              [](SettingsIo& item, SPresetName& name) {
                  return Item(item, u"presetName", [&] {
                      item.Text(u"deviceName", name.deviceName);
                      item.Int(u"preset", name.preset);
                      item.Text(u"presetName", name.presetName);
                  });
              },
              u"presetNames", false);
    TypedElement(root, u"virtualJoystick", u"virtualJoystick", [&](SettingsIo& io) {
        io.Flag(u"use", s.virtualJoystick.use);
        io.Int(u"min", s.virtualJoystick.min);
        io.Int(u"max", s.virtualJoystick.max);
    });
    TypedElement(root, u"vesk", u"vesk", [&](SettingsIo& io) {
        STrackingSettings& v = s.vesk;
        io.Flag(u"on", v.on);
        io.Flag(u"expAuto", v.expAuto);
        io.Flag(u"impAuto", v.impAuto);
        io.Int(u"expTimeoutSec", v.expTimeoutSec);
        io.Int(u"impTimeoutSec", v.impTimeoutSec);
        // The deepest part of the tree: each camera holds mask rectangles and controlling cameras,
        // and each of those holds its grids or table.
        io.List(u"cams", v.cams, ExchangeControlled);
    });
    // Failures inside the sections do not stop the walk, as none of the calls above returns early
    // from this function; the caller gets a single result at the end.
    return root.Result();
}
