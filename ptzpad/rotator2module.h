#pragma once
// The module of VeyCtl2: its one class, the class object behind DllGetClassObject, and the
// registry entries of the control.
//
// Keys under HKEY_CLASSES_ROOT (%MODULE% is the component's path):
//   VeyCtl2.Rotator2.1 = "Rotator2 Class"; CLSID; Insertable
//   VeyCtl2.Rotator2   = "Rotator2 Class"; CLSID; CurVer = VeyCtl2.Rotator2.1
//   CLSID\{clsid}      = "Rotator2 Class"; ProgID; VersionIndependentProgID; Programmable;
//                        InprocServer32 = %MODULE%, ThreadingModel "Apartment"; Control;
//                        Insertable; ToolboxBitmap32 = "%MODULE%, 101"; MiscStatus = "0"
//                        with 1 = "131473"; TypeLib = {libid}; Version = "1.0"
//   TypeLib\{libid}\1.0 = "VeyCtl2 1.0 Type Library"; 0\win32 = %MODULE%
//
// Any thread may call; the control itself is created on the GUI thread.

#include <vector>

#include "platform/com/comreg.h"

std::vector<RegEntry> Rotator2RegistrationEntries();

HRESULT Rotator2GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
HRESULT Rotator2RegisterServer(const RegReplacements& replacements = {});
HRESULT Rotator2UnregisterServer(const RegReplacements& replacements = {});

// String 100 of the module.
inline constexpr const char16_t* kVeyCtl2ModuleName = u"VeyCtl2";
