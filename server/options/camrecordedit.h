#pragma once
// What the camera sheet's pages take over into the working record when they are
// accepted, with the checks that keep a page open. Each Apply function checks first and
// changes the record only when every check passes.
//
// Text values are UTF-8. Password boxes hold the password marker (optionsvalidation.h)
// until the operator types into them.
//
// Threads: any thread.

#include <string>
#include <string_view>

#include "server/config/camconfig.h"
#include "server/options/optionsvalidation.h"

// The Basic page's controls.
struct BasicPageInput {
    std::string name;
    int camType = 0;
    int connection = -1;       // the chosen connection; -1 when the type offers none
    int comPort = -1;          // the chosen COM port number; -1 when none is chosen
    int speed = 0;             // the chosen serial speed; 0 when none is chosen
    std::string address485;    // the address box's text
    std::string ipAddress;
    std::string userName;
    std::string password;      // the marker keeps iNetPass
    int modelIndex = -1;       // the chosen model; -1 when the type has no list
    bool checkWork = false;
    bool reset = false;
    std::string resetMinutes;  // the minutes box's text
};

// The RS-485 address range: one byte on the wire.
inline constexpr int kMinAddress485 = 0;
inline constexpr int kMaxAddress485 = 255;

// The page's settings as they stand, without checks: what the address search probes with.
// Only the controls the type and connection enable (camtyperules.h) are taken; the record
// keeps its stored values for the rest. Fields whose text does not read as a number in
// range are left as they are.
void TakeBasicSettings(const BasicPageInput& input, CCamConfig& record);

// The address box: a whole number 0..255 ("RS-485 address: 300 is outside 0..255").
FieldCheck CheckAddress485(std::string_view text, int& address);

// OK of the Basic page, checking only the enabled controls: the name must not be empty;
// the RS-485 address 0..255; connections other than 0, 1, 6 and 7 need an IP address, and
// an IP address must be host or host:port (cameraaddress.h); the password at most 255
// bytes; the minutes 1..1440 while "Reset camera every" is enabled and ticked. Connection
// 6 stores the chosen speed (9600 when none is chosen).
FieldCheck ApplyBasicPage(const BasicPageInput& input, CCamConfig& record);

// The Access page's controls. The group sheet's Access page has no release timeout.
struct AccessPageInput {
    std::string userPass;
    std::string userPassConfirm;
    std::string adminPass;
    std::string adminPassConfirm;
    bool hasReleaseTime = true;
    std::string releaseTime;
};

// OK of the Access page: a password whose confirmation differs focuses that password with
// "Passwords do not match!"; a password longer than 255 bytes is refused; the release
// timeout must be a whole number of seconds, 0 or more. Boxes holding the marker keep the stored passwords, an
// empty box clears one.
FieldCheck ApplyAccessPage(const AccessPageInput& input, CCamConfig& record);

// OK of the NIVO page: while the check is set the sensor number must be 0..32.
FieldCheck ApplyNivoPage(bool setSensor, const std::string& sensorText, CCamConfig& record);

// OK of the Advanced page: "Auto off (ms)" 100..10000.
FieldCheck ApplyMiscPage(const std::string& offTimeText, CCamConfig& record);

// OK of the group sheet's Basic page: user name and password only.
FieldCheck ApplyGroupBasicPage(const std::string& userName, const std::string& password, CCamConfig& working);
