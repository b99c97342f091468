#pragma once
// The Hikvision network SDK: the camera maker's library of plain calls through which the
// Hikvision driver logs in to a device and steers it. It does not exist on this platform;
// the calls the driver makes are declared here as an interface, and whatever takes the
// library's place installs an object of it for the process (tools/hikvisionsim for tests).
// Without an installed SDK the driver finds none and says so in its status text.
//
// Only the calls the driver makes, their arguments and the meaning of their results are
// fixed; the device-information block of the login is the SDK's and is never read.
// Results: BOOL calls return non-zero on success; a login returns a user id >= 0, or a
// negative number on failure.
//
// Threads: InstallHikvisionSdk and AcquireHikvisionSdk may be called from any thread. An
// acquired SDK stays alive as long as the caller keeps it, also after it was replaced or
// removed. Each driver worker makes its calls on its own thread; an SDK is free-threaded.

#include <memory>

#include "platform/base/wintypes.h"

// The SDK's configuration commands the driver uses with the 8-byte position block.
inline constexpr DWORD kHikvisionSetPosition = 292;
inline constexpr DWORD kHikvisionGetPosition = 293;

// The login's device-information block: filled by the SDK, not read by its callers.
struct HikvisionDeviceInfo {
    BYTE bytes[80] = {};
};

class IHikvisionSdk {
public:
    virtual ~IHikvisionSdk() = default;

    // Makes the SDK ready; 0 when it cannot be used. Every camera's worker calls it: an
    // implementation over the maker's library initialises that library once per process
    // and answers every later call the same way.
    virtual BOOL NET_DVR_Init() = 0;
    // Connection time-out in milliseconds and the number of attempts (0: the SDK's own).
    virtual BOOL NET_DVR_SetConnectTime(DWORD waitMs, DWORD tryTimes) = 0;
    // Logs in to the device at host:port; the user id, or a negative number.
    virtual LONG NET_DVR_Login_V30(const char* host, WORD port, const char* user, const char* password,
                                   HikvisionDeviceInfo* info) = 0;
    virtual BOOL NET_DVR_Logout_V30(LONG userId) = 0;
    // A PTZ movement of `command` at `speed`; stop = 1 ends that movement.
    virtual BOOL NET_DVR_PTZControlWithSpeed_Other(LONG userId, LONG channel, DWORD command, DWORD stop,
                                                   DWORD speed) = 0;
    virtual BOOL NET_DVR_PTZPreset_Other(LONG userId, LONG channel, DWORD command, DWORD presetIndex) = 0;
    virtual BOOL NET_DVR_PTZCruise_Other(LONG userId, LONG channel, DWORD command, BYTE route, BYTE point,
                                         WORD input) = 0;
    // Reads the configuration `command` of `channel` into buffer (at most size bytes);
    // *returned receives the byte count written.
    virtual BOOL NET_DVR_GetDVRConfig(LONG userId, DWORD command, LONG channel, void* buffer, DWORD size,
                                      DWORD* returned) = 0;
    virtual BOOL NET_DVR_SetDVRConfig(LONG userId, DWORD command, LONG channel, const void* buffer,
                                      DWORD size) = 0;
    // The error code of the calling thread's last failed call.
    virtual DWORD NET_DVR_GetLastError() = 0;
};

// Makes `sdk` the process's SDK (nullptr: none) and returns the one it replaces.
std::shared_ptr<IHikvisionSdk> InstallHikvisionSdk(std::shared_ptr<IHikvisionSdk> sdk);
// The process's SDK; nullptr when none is installed.
std::shared_ptr<IHikvisionSdk> AcquireHikvisionSdk();
