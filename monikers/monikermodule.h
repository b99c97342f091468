#pragma once
// The module object of qvmk: its class table, the class-object cache behind
// DllGetClassObject, the unload answer and registration.
//
// Class table, in order (the order of registration and of lookup):
//   1 NetMoniker      {0b3ef769-...}  ProgIDs NetMoniker, NetMoniker.1    moniker factory
//   2 ItemMoniker     {0b3ef76a-...}  ProgIDs ItemMoniker, ItemMoniker.1  moniker factory
//   3 ComMoniker      {0b3ef76b-...}  ProgIDs ComMoniker, ComMoniker.1    moniker factory
//   4 QVEnumMoniker   {0b3ef76d-...}  no ProgID                           plain factory
//   5 BindInfoHolder  {0b3ef76c-...}  no ProgID                           plain factory (aggregatable)
// Every row is registered and served.
//
// Registry keys under HKEY_CLASSES_ROOT (class ids in lower case, threading model Both):
//   X.1 = "X Class", CLSID = {id};  X = "X Class", CLSID = {id}, CurVer = X.1
//   CLSID\{id} = "X Class" (replaced whole), ProgID, VersionIndependentProgID,
//   InprocServer32 = %MODULE% with ThreadingModel; the CLSID key itself is never removed.
//
// Any thread may call every method.

#include <array>
#include <mutex>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/comreg.h"

struct MonikerClassRow {
    const CLSID* clsid;
    const char16_t* progId;        // version-independent; null for no ProgID
    const char16_t* description;
    HRESULT (*createClassObject)(IUnknown** out);   // null: not served
};

inline constexpr std::size_t kMonikerClassCount = 5;
const std::array<MonikerClassRow, kMonikerClassCount>& MonikerClassTable();

// The registry entries of one row (one "script"), %MODULE% standing for the module path.
std::vector<RegEntry> MonikerClassEntries(const MonikerClassRow& row);

class CMonikerModule {
public:
    CMonikerModule() = default;
    ~CMonikerModule();   // process detach: releases every cached class object
    CMonikerModule(const CMonikerModule&) = delete;
    CMonikerModule& operator=(const CMonikerModule&) = delete;

    // DllGetClassObject: E_POINTER for a null ppv; CLASS_E_CLASSNOTAVAILABLE for a class
    // that is not in the table or not served; each class object is created once.
    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
    // DllCanUnloadNow: joins the bind threads the keeper holds (bindthreadkeeper.h), then
    // S_OK when the module's lock count is 0.
    HRESULT CanUnloadNow() const;
    // DllRegisterServer / DllUnregisterServer: the rows in table order; the first failure
    // ends the run and is returned.
    [[nodiscard]] HRESULT RegisterServer(const RegReplacements& replacements = {});
    [[nodiscard]] HRESULT UnregisterServer(const RegReplacements& replacements = {});

private:
    std::mutex m_lock;
    std::array<IUnknown*, kMonikerClassCount> m_cache{};   // one reference each
};

// The module object that the entry points use (also what tests run in process).
CMonikerModule& TheMonikerModule();
