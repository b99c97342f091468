#pragma once
// The server's configuration records: one camera and one listening interface, as they are
// read from and written to QVVeyraSrvCfg.xml. Plain values; copied freely between threads.
// Texts are 8-bit (UTF-8). Every integer, flag included, is 32-bit signed.

#include <string>

// Connection types: the record's `connection` field. The registry of connections
// (server/connections/connectionregistry.h) turns each into a transport.
inline constexpr int kConnQV485Comm = 0;           // own hub protocol over a local COM port
inline constexpr int kConnQV485QVDA = 1;           // own hub protocol through the adapter server
inline constexpr int kConnIPCamera = 2;            // HTTP camera
inline constexpr int kConnRS485AxisHTTP = 3;       // RS-485 through an Axis serial server (HTTP)
inline constexpr int kConnRS485AxisTCP = 4;        // no transport
inline constexpr int kConnRS485CBCIP = 5;          // no transport
inline constexpr int kConnRS485Comm = 6;           // RS-485 converter on a local COM port
inline constexpr int kConnRS485QVDA = 7;           // no transport
inline constexpr int kConnRS485QVIPHTTP = 8;       // RS-485 through the Quorvel IP server (HTTP)
inline constexpr int kConnCBCIPServer = 9;         // HTTP, as an IP camera
inline constexpr int kConnHikvision = 10;          // SDK driver brings its own transport
inline constexpr int kConnDallmeier = 11;          // Dallmeier TCP
inline constexpr int kConnBosch = 12;              // SDK driver brings its own transport
inline constexpr int kConnRS485QVHIPHTTP = 13;     // RS-485 through the Kestrix-II server (HTTP)
inline constexpr int kConnTypeCount = 14;

// Camera type codes: the record's `camType` field (model name table of the device list).
inline constexpr int kCamSamsung = 0;
inline constexpr int kCamYoko = 1;
inline constexpr int kCamOKO = 2;
inline constexpr int kCamKalatel = 3;
inline constexpr int kCamLilin = 4;
inline constexpr int kCamPelcoD = 5;
inline constexpr int kCamPelcoP = 6;
inline constexpr int kCamLG = 7;
inline constexpr int kCamDongyang = 8;
inline constexpr int kCamCBCPt = 9;
inline constexpr int kCamCBCNaf = 10;
inline constexpr int kCamDLink = 11;
inline constexpr int kCamAxis = 12;
inline constexpr int kCamPelcoDVeyra = 13;
inline constexpr int kCamPelcoPVeyra = 14;
inline constexpr int kCamSamsungVeyra = 15;
inline constexpr int kCamCBCIP = 16;
inline constexpr int kCamPelcoDDararo = 17;
inline constexpr int kCamPelcoPDararo = 18;
inline constexpr int kCamLGMultix = 19;
inline constexpr int kCamEverFocus = 20;
inline constexpr int kCamPanasonicOld = 21;
inline constexpr int kCamCiscoWVC210 = 22;
inline constexpr int kCamTRENDnet = 23;
inline constexpr int kCamLiLinMLP2 = 24;
inline constexpr int kCamBrickcom = 25;
inline constexpr int kCamPanasonicWV = 26;
inline constexpr int kCamLilinVeyra = 27;
inline constexpr int kCamEverFocusIP = 28;
inline constexpr int kCamPelcoIP = 29;
inline constexpr int kCamEvidence = 30;
inline constexpr int kCamHikvision = 31;
inline constexpr int kCamSamsungIP = 32;
inline constexpr int kCamLGIP = 33;
inline constexpr int kCamDallmeier = 34;
inline constexpr int kCamBeward = 35;
inline constexpr int kCamBosch = 36;
inline constexpr int kCamAvigilon = 37;
inline constexpr int kCamNControl = 38;
inline constexpr int kCamSamsungT = 39;
inline constexpr int kCamMicroDigital = 40;
inline constexpr int kCamRVI = 41;
inline constexpr int kCamSamsungIP2 = 42;
inline constexpr int kCamIDIS = 43;
inline constexpr int kCamBewardB = 44;
inline constexpr int kCamActi = 45;
inline constexpr int kCamAcumen = 46;
inline constexpr int kCamOnvif = 47;
inline constexpr int kCamVC = 48;
inline constexpr int kCamTypeCount = 49;

// One camera. Field order and defaults are those of the file's "item" elements.
struct CCamConfig {
    int camType = 0;             // camera type code 0..48
    int connection = 0;          // connection type 0..13
    std::string name;            // the camera's qvn2 key
    int comm = 1;                // local COM port number, or the port/channel the connection uses
    int commSpeed = 9600;        // serial speed in baud
    int addr485 = 1;             // RS-485 address
    std::string addrINet;        // host[:port] of an IP camera or adapter
    std::string userPass;        // connection password (clear text in memory)
    std::string adminPass;       // administrator password (clear text in memory)
    std::string iNetUser;        // user name for the camera or adapter
    std::string iNetPass;        // password for the camera or adapter (clear text in memory)
    int releaseTime = 30;        // control lease, seconds
    int offTime = 300;           // movement auto-off, milliseconds
    int setNIVOSensor = 0;       // flag: the power bit drives a host-system sensor
    int NIVOSensor = 1;          // number of that sensor
    int checkWork = 0;           // flag: operation monitoring by the driver
    int reset = 0;               // flag: periodic reset by the driver
    int resetTimeout = 60;       // period of that reset, minutes
    int model = -1;              // model variant, -1 = none

    bool operator==(const CCamConfig&) const = default;
};

// One listening interface of the qvn2 server.
struct CInterfaceConfig {
    std::string address = "0.0.0.0";
    int port = 2221;

    bool operator==(const CInterfaceConfig&) const = default;
};
