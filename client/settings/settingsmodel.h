#pragma once
// The operator client's settings records with the values they hold after construction of
// the main window. CClientSettings is the aggregate the main window owns; the settings file
// (settingsfile.h) and the legacy registry import (registryimport.h) fill it.
//
// Texts are UTF-8; flags are BOOL values (0 or 1); numbers are 32-bit signed unless stated.
// Plain data: copy freely, one thread at a time.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/guid.h"
#include "platform/base/wintypes.h"

// The action bound to an input, a toolbar button or a program step.
struct SAction {
    int actionType = 2;
    int nParam = 0;
    std::string strParam;
};

struct SNetworkSettings {
    SNetworkSettings();
    BOOL autoSearch = 0;
    int autoSearchPort = 2221;
    int proxyType = 0;                  // 0 direct, 1 SOCKS4
    std::string proxyAddr;              // host, optionally ":port"
    std::vector<std::string> bindings;  // "address:port"
    std::vector<std::string> servers;   // "host:port"
    // Any host that reaches a binding may announce devices: at most this many are listed
    // per sender address (also per reply) and in total; the rest are dropped.
    int maxDevicesPerPeer = 1000;
    int maxDevices = 10000;
};

// A joystick or mouse button bound to an action.
struct SButtonBinding {
    int ofs = -1;   // the button's data offset in the device state
    SAction action;
};

// A hot key, a key-console key or (without `mod`) a key bound to an action.
struct SKeyBinding {
    int key = 0;
    int mod = 0;   // modifier flags of hot keys; not stored for the key console
    SAction action;
};

struct SJoystickSettings {
    GUID instance{};   // all zero: no joystick
    BOOL invertY = 0;
    BOOL useKeySpeed = 0;
    int threshold = 15;
    std::vector<SButtonBinding> buttons;
};

struct SMouseSettings {
    BOOL local = 1;
    int wheelFunc = 1;     // 1 zoom, 2 pan, 3 tilt
    int wheelTime = 500;   // ms
    std::vector<SButtonBinding> buttons;
};

struct SProgramCommand {
    std::string device;       // empty: the current device
    std::string presetName;
    int cmd = 0;              // 0 preset, 1 PTZ button, 2 repeat, 3 command
    int nParam1 = 0;
    int duration = 5;         // also written as nParam2
    int nParam3 = 50;
};

struct SProgram {
    BOOL cycle = 1;
    std::string name;
    std::vector<SProgramCommand> commands;
};

struct SPrograms {
    BOOL autoStart = 0;
    int timeout = 60;   // seconds
    std::string autoProg;
    std::vector<SProgram> programs;
};

// Speeds in percent, in memory order h, v, hS, vS, hC, vC, hCS, vCS.
struct SSpeedSettings {
    enum Index { H, V, HS, VS, HC, VC, HCS, VCS, kCount };
    std::array<int, kCount> speed{50, 50, 25, 25, 75, 75, 100, 100};
};

struct SNivoKeys {
    BOOL use = 0;
    int pollPeriod = 1000;
    std::vector<SKeyBinding> keys;
};

struct SMhCam {
    std::string name;
    std::string mk;
    std::string device;
};

struct SHostLinkSettings {
    BOOL use = 1;
    BOOL flash = 1;
    BOOL hide = 1;
    BOOL proportionalSpeed = 1;
    BOOL snapToWindow = 1;
    BOOL setAlpha = 1;
    int alpha = 140;
    std::vector<SMhCam> cams;
};

struct SMhKey {
    std::string name;
    std::string mk;
    SAction action;
};

struct SMhKeys {
    BOOL use = 0;
    int pollPeriod = 1000;
    std::string localProtocol = "MSDCOM";
    std::string remoteProtocol = "MHOLT";
    std::string user;
    std::string pass;
    std::vector<SMhKey> keys;
};

struct SAccessSettings {
    std::string adminPass;   // empty: every user is administrator
    BOOL control = 1;
    BOOL recallPresets = 1;
    BOOL changePresets = 1;
    BOOL menu = 1;
    BOOL runPrograms = 1;
    BOOL terminateClient = 1;
};

struct SToolButton {
    std::vector<std::uint8_t> iconData;   // one 16 x 16 icon, image-list stream form; empty: imageIndex
    int imageIndex = 0;
    SAction action;
};

struct SToolbarSettings {
    static constexpr int kButtons = 12;
    SToolbarSettings();
    // Button i of a fresh toolbar: image i, the action that loads preset i.
    static SToolButton DefaultButton(int index);
    BOOL round = 0;
    std::vector<SToolButton> buttons;
};

struct SPresetName {
    std::string deviceName;
    int preset = 0;
    std::string presetName;
};

struct SVirtualJoystickSettings {
    BOOL use = 0;
    int min = 10;
    int max = 300;
};

// Tracking records: their stored fields. What they mean and do belongs to the tracking code.
struct SFPoint {
    float x = 0.0f;
    float y = 0.0f;
};

struct SMaskRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// A run of cells of a monitoring camera's 400 x 300 mask grid.
struct SMaskRun {
    static constexpr int kCells = 120000;
    int start = 0;
    int length = 0;
    // Inside the grid and not empty.
    bool Valid() const { return start >= 0 && start <= kCells - 1 && length > 0 && length <= kCells - start; }
};

struct SGrid3x3 {
    SGrid3x3();
    std::array<SFPoint, 9> controlling;   // the monitoring camera's grid
    std::array<SFPoint, 9> controlled;    // the dome's grid
};

struct SCalibration {
    static constexpr int kPoints = 25;
    static constexpr float kUnset = 999.0f;
    SCalibration();
    std::vector<SFPoint> panTilt;   // kPoints points; (kUnset, kUnset) not yet set
};

struct SControllingCamera {
    std::string name;
    std::string mk;
    BOOL use = 0;
    BOOL autoControl = 0;   // "auto" in the file
    BOOL calibrationDone = 0;
    int controlType = 0;    // 0 hiresByLores, other ptzByWide
    SGrid3x3 hiresByLores;
    SCalibration ptzByWide;
    std::vector<SMaskRun> detectionMask;
    std::vector<SMaskRun> lowPriorityMask;
};

struct SControlledCamera {
    static constexpr int kMaskColumns = 360;
    static constexpr int kMaskRows = 180;
    SControlledCamera();

    std::string device;
    std::string devicePass;
    std::string cam;
    std::string mk;
    float centerOffX = 0.0f;
    float centerOffY = 0.0f;
    int zoomType = 0;
    int zoomRate = 3;
    BOOL control = 0;
    BOOL moveHome = 1;
    int homePreset = 0;
    int homeTimeout = 10;
    std::string userControlled;
    std::string passControlled;
    std::string userControlling;
    std::string passControlling;
    BOOL followDetections = 0;
    int settleTime = 1500;
    int homeSettleTime = 3000;
    int maxFollowTime = 30;
    int detectionSkipTime = 1000;
    BOOL useOrder = 0;
    int minInterval = 500;
    std::vector<SMaskRect> detectionMask;   // hundredths of a degree
    std::vector<SControllingCamera> controlling;

    // 1-degree cells of pan 0..359 (columns) and tilt -90..89 (rows, tilt + 90); 1 where
    // detectionMask covers the cell. Not stored; BuildMaskMap makes it from the rectangles.
    std::vector<std::uint8_t> maskMap;
    void BuildMaskMap();
};

struct STrackingSettings {
    BOOL on = 0;
    BOOL expAuto = 0;
    BOOL impAuto = 0;
    int expTimeoutSec = 600;
    int impTimeoutSec = 30;
    std::vector<SControlledCamera> cams;
};

// Every setting the client keeps in its settings file.
struct CClientSettings {
    SNetworkSettings net;
    SJoystickSettings joystick;
    SMouseSettings mouse;
    SPrograms programs;
    SSpeedSettings speed;
    SNivoKeys nivoKeys;
    SHostLinkSettings hostLink;
    SMhKeys mhKeys;
    std::vector<SKeyBinding> hotKeys;
    SAccessSettings access;
    int powerButtonMode = 0;
    SToolbarSettings toolbar;
    BOOL showToolbar = 0;
    BOOL minimizeToTray = 0;
    BOOL caption = 1;
    BOOL deviceList = 1;
    BOOL topmost = 0;
    BOOL contextMenu = 0;
    ULONG alpha = 255;
    std::vector<SPresetName> presetNames;
    SVirtualJoystickSettings virtualJoystick;
    STrackingSettings vesk;
};
