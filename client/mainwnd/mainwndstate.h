#pragma once
// The main window's run-time state besides the settings, with its values after
// construction. Plain data on the main window's thread.

#include <string>
#include <utility>
#include <vector>

// A move held by a key console, a host key or a hot key, repeated by timer 5.
struct SKeyHeldMove {
    int device = -1;
    int bits = 0;
};

struct SMainWndState {
    int currentDevice = -1;          // index into the device list; -1: none
    unsigned heldKeyBits = 0;        // direction bits of the keys held now
    bool joystickMove = false;       // timer 1 sends j frames with these values
    int joystickPan = 0;
    int joystickTilt = 0;
    bool speedOverride = false;      // timer 1 uses these speeds (virtual joystick)
    int overridePanSpeed = 50;
    int overrideTiltSpeed = 50;
    bool cameraMenuMode = false;
    bool adminMode = false;
    bool tracking = false;
    std::vector<SKeyHeldMove> keyHeld;
    bool reentrancyGuard = false;    // set while the window releases the pad itself
    int x = 0;                       // the pad's top-left corner on the screen
    int y = 0;
    bool run = true;                 // cleared when start-up fails: no message loop
    bool startHidden = false;        // while set the window is never shown
    int menuTemplate = 1;
    int menuPanSpeed = 10;
    int menuScanSpeed = 10;
    int menuABTime = 3;
    bool contextMenuOnRightClick = true;
    float lastPan = 0.0f;
    float lastTilt = 0.0f;
    float lastZoom = 0.0f;
    int wheelPadCode = -1;
    int trackingFlags = 0;           // "tweaks.ini"
    float trackingBigJump = 22.0f;
};

// The start-up options the window reads (from the command line).
struct SStartupOptions {
    std::string id;       // instance identifier
    std::string config;   // settings file given with `config`; empty: the default ones
    int x = -1;           // requested position; -1: not given
    int y = -1;
    bool minimized = false;
};
