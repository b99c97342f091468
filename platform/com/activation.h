#pragma once
// The COM library calls: initialisation, class identifiers in text, and activation of
// in-process classes from the registry or from class objects the program registered.
//
// Apartments collapse to one free-threaded model. CoInitializeEx counts per thread: S_OK
// the first time on a thread, S_FALSE after (whatever the model flags); each successful
// call needs one CoUninitialize. Activation itself does not require initialisation.
//
// Activation (CoGetClassObject, CoCreateInstance) for CLSCTX_INPROC_SERVER:
// 1. class objects registered with CoRegisterClassObject are used first;
// 2. otherwise HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 names the module. Only an
//    absolute path is loaded (dlopen RTLD_NOW | RTLD_LOCAL); a relative or empty path is
//    never searched for and gives CO_E_DLLNOTFOUND, as does a missing file. A file that
//    does not load or lacks DllGetClassObject gives CO_E_ERRORINDLL. A class without the
//    key is REGDB_E_CLASSNOTREG;
// 3. loaded modules stay in a per-process cache until CoFreeUnusedLibraries finds that
//    their DllCanUnloadNow returns S_OK (a module without that export stays loaded).
// Contexts without CLSCTX_INPROC_SERVER (or CLSCTX_INPROC_HANDLER) find nothing in process.
// A class not served in process (REGDB_E_CLASSNOTREG) with CLSCTX_LOCAL_SERVER or
// CLSCTX_REMOTE_SERVER goes to the program's server activator (serveractivator.h) with the
// computer named by serverInfo (a COSERVERINFO; null or a null name: this computer), when
// the context holds no in-process flag or serverInfo is given; otherwise, and without an
// activator, it stays REGDB_E_CLASSNOTREG.
// All calls are thread-safe. No lock is held while a module's code runs.

#include "platform/base/guid.h"
#include "platform/base/hresult.h"
#include "platform/com/unknwn.h"

enum COINIT : DWORD {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
    COINIT_DISABLE_OLE1DDE = 0x4,
    COINIT_SPEED_OVER_MEMORY = 0x8,
};

enum CLSCTX : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
    CLSCTX_INPROC = 0x3,
    CLSCTX_SERVER = 0x15,
    CLSCTX_ALL = 0x17,
};

enum REGCLS : DWORD {
    REGCLS_SINGLEUSE = 0,
    REGCLS_MULTIPLEUSE = 1,
    REGCLS_MULTI_SEPARATE = 2,
    REGCLS_SUSPENDED = 4,
};

HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();

// E_INVALIDARG for a null out pointer; *ppv is null on failure.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, LPVOID serverInfo, REFIID riid, LPVOID* ppv);
// The class object's CreateInstance; aggregation rules are the class's (an outer unknown
// needs riid IID_IUnknown, else CLASS_E_NOAGGREGATION).
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid, LPVOID* ppv);

// Makes a class object of this program reachable by CoGetClassObject and CoCreateInstance
// until revoked. The object is AddRef'd; *cookie identifies the registration.
// A second registration of a registered CLSID is CO_E_OBJISREG. REGCLS_SINGLEUSE is
// treated as multiple use.
HRESULT CoRegisterClassObject(REFCLSID clsid, LPUNKNOWN object, DWORD clsContext, DWORD flags, DWORD* cookie);
// E_INVALIDARG for an unknown cookie.
HRESULT CoRevokeClassObject(DWORD cookie);

// Unloads cached modules whose DllCanUnloadNow returns S_OK and that are not in a call.
void CoFreeUnusedLibraries();

// HKEY_CLASSES_ROOT\<progId>\CLSID, following the ProgID's CurVer when it names a ProgID
// with a CLSID. Unknown or malformed: CO_E_CLASSSTRING. Null arguments: E_INVALIDARG.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// HKEY_CLASSES_ROOT\CLSID\{clsid}\ProgID as a task-allocator string the caller frees.
// REGDB_E_CLASSNOTREG when the class or its ProgID key is missing.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);

// The braced form "{XXXXXXXX-...}"; CLSIDFromString also takes a ProgID. Failure:
// CO_E_CLASSSTRING (E_INVALIDARG for IIDFromString).
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
HRESULT IIDFromString(LPCOLESTR text, IID* iid);
// Task-allocator strings in the braced upper-case form.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
HRESULT StringFromIID(REFIID iid, LPOLESTR* text);
// Writes the braced form with its terminator; returns the characters written including
// the terminator (39), or 0 when cchMax is too small.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax);

HRESULT CoCreateGuid(GUID* guid);

inline constexpr HRESULT CO_E_OBJISREG = HR(0x800401FC);
