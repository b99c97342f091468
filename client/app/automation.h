#pragma once
// The client's automation object QVVeyra.Application: the dispatch interface ITolvaneCli
// with RunProg (1), StopProg (2), Exit (3) and Select (4), served from a member table.
//
// Each object is bound to the main window while it lives (the window then hides instead of
// closing); when it goes after Exit was called, the client closes as a forwarded "x" does.
// Controllers reach the object through the automation link (automationlink.h): one object
// per open connection.
//
// The requests of the link: a 32-bit little-endian dispid, one byte with the number of
// arguments (0 or 1), then the argument as UTF-8. The reply: the call's HRESULT and its
// result (1 TRUE, 0 FALSE or no result), both 32-bit little-endian.
//
// Threads: the object, its targets and the requests run on the GUI thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/comreg.h"
#include "platform/com/dispmembers.h"

struct ITolvaneCli : IDispatch {
    STDMETHOD(RunProg)(BSTR name, VARIANT_BOOL* found) = 0;
    STDMETHOD(StopProg)() = 0;
    STDMETHOD(Exit)() = 0;
    STDMETHOD(Select)(BSTR label, VARIANT_BOOL* found) = 0;
};
PTZ_DECLARE_IID(ITolvaneCli, "{BE49DF2E-A648-4031-B9FB-217CE4B65B7D}");

inline constexpr CLSID CLSID_TolvaneCliApplication = MakeGuid("{AD29B4EF-8C13-4F35-8E47-72051ED9AD76}");
inline constexpr GUID LIBID_TolvaneCli = MakeGuid("{26A0376F-2705-419D-B817-287A6F652D9D}");
inline constexpr const char16_t* kTolvaneCliProgId = u"QVVeyra.Application";

enum TolvaneCliDispId : DISPID {
    kIdRunProg = 1,
    kIdStopProg = 2,
    kIdExit = 3,
    kIdSelect = 4,
};

// What the automation methods act on; an empty member does nothing (a finder answers false).
struct SAutomationTargets {
    std::function<bool(const std::string& name)> runProgram;      // the last program of that name
    std::function<void()> stopProgram;
    std::function<bool(const std::string& label)> selectDevice;   // empty label: the current device
    // Binds (the object) and unbinds (nullptr) the main window's automation pointer.
    std::function<void(void* object)> bindWindow;
    // Closes the client as a forwarded "x" does; called when an object marked by Exit goes.
    std::function<void()> closeAfterExit;
};

// A new automation object bound to the targets.
ComPtr<IDispatch> CreateTolvaneCliAutomation(const SAutomationTargets& targets);

// Requests and replies of the link.
struct SAutomationRequest {
    DISPID dispid = 0;
    std::optional<std::string> argument;
};
std::vector<std::uint8_t> EncodeAutomationRequest(const SAutomationRequest& request);
std::optional<SAutomationRequest> DecodeAutomationRequest(const std::vector<std::uint8_t>& bytes);

struct SAutomationReply {
    HRESULT hr = E_FAIL;
    std::int32_t value = 0;
};
std::vector<std::uint8_t> EncodeAutomationReply(const SAutomationReply& reply);
std::optional<SAutomationReply> DecodeAutomationReply(const std::vector<std::uint8_t>& bytes);

// Decodes the request and calls the object through IDispatch::Invoke; a malformed request
// gets E_INVALIDARG without a call.
std::vector<std::uint8_t> RunAutomationRequest(IDispatch* object, const std::vector<std::uint8_t>& request);

// The registry entries of the class, its ProgID, the interface and the type library, with
// the program's absolute path as the local server.
std::vector<RegEntry> AutomationRegistrationEntries(const std::string& programPath);

// The registration switches ("Regserver", "RegserverPerUser", "Unregserver", "Unregister",
// "UnregserverPerUser", "UnregisterPerUser", after "-" or "/", without case): registers or
// removes the entries and gives the program's exit status (0 done, 1 failed). Without a
// switch nothing happens and nothing is returned.
std::optional<int> RunRegistrationSwitch(const std::vector<std::string>& args, const std::string& programPath);

// The ordinary start: registers the entries unless they stand as they should; false when
// the registry could not be written.
bool EnsureAutomationRegistered(const std::string& programPath);
