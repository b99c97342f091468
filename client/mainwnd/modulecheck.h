#pragma once
// The client's component check (CTolvaneCliDlg::CheckModules): nine probes in a fixed
// order. A probe that fails registers its component from <program folder>/mh/<file>
// (loaded by absolute path, DllRegisterServer called, unloaded) and probes again. Only the
// configuration store is required: when it still cannot be created the check fails and
// the client does not run. Every other component that stays missing is ignored; the
// features that use it fail alone.
//
// Probe kinds:
//  - ProgID: the ProgID's CLSID is created (any in-process context, IUnknown) and released;
//  - CLSID: HKEY_CLASSES_ROOT CLSID\{...}\InProcServer32 names a file that opens for reading;
//  - create: the CLSID is created and released.
//
// Threads: the main window's thread, before any window or thread of the client uses COM.

#include <string>
#include <vector>

struct SModuleProbe {
    enum class Kind { ProgId, ClsidKey, CreateClsid };
    Kind kind;
    const char16_t* id;   // the ProgID or the braced CLSID
    const char* file;     // the component's file in mh/
    bool required;
};

// The nine probes in their order.
const std::vector<SModuleProbe>& ModuleProbes();

// What one probe ended with (for traces and tests).
struct SModuleProbeResult {
    std::string file;
    bool presentAtFirst = false;
    bool registered = false;   // a registration was tried and succeeded
    bool present = false;      // present after the check
};

bool ProbeModule(const SModuleProbe& probe);

// Runs the probes; false when a required one still fails. results (optional) receives one
// entry per probe, in order.
bool CheckModules(const std::string& programFolder, std::vector<SModuleProbeResult>* results = nullptr);
