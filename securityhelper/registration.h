#pragma once
// What mhcsh writes under HKEY_CLASSES_ROOT, group by group. %MODULE% stands for the module's
// own file.
//   AppID\{5E80F326-...}        = "Custodex"
//   AppID\Custodex.DLL          AppID = {5E80F326-...}
//   Custodex.SecurityHelpe.1    = "SecurityHelper Class", CLSID
//   Custodex.SecurityHelper     = "SecurityHelper Class", CLSID, CurVer = Custodex.SecurityHelpe.1
//   CLSID\{780DA0D6-...}        = "SecurityHelper Class", AppID = {5E80F326-...}; ProgID,
//                                 VersionIndependentProgID, InprocServer32 = %MODULE% with
//                                 ThreadingModel "Both", TypeLib
//   TypeLib\{174AD426-...}\1.0  = "Custodex 1.0 Type Library", 0\win32 = %MODULE%, FLAGS, HELPDIR
// The type library's keys are written for callers that look them up; the module carries no
// type information.

#include <vector>

#include "platform/base/guid.h"
#include "platform/com/comreg.h"

inline constexpr GUID APPID_Custodex = MakeGuid("{5E80F326-9763-4073-88FF-CB6A103C8731}");
inline constexpr GUID LIBID_CustodexLib = MakeGuid("{174AD426-3BEF-4941-9849-0CB024DDBF86}");

std::vector<RegEntry> SecurityHelperAppIdEntries();
std::vector<RegEntry> SecurityHelperClassEntries();
std::vector<RegEntry> SecurityHelperTypeLibEntries();

// DllRegisterServer: the AppID, the class, the type library; the first failure ends the work.
[[nodiscard]] HRESULT RegisterSecurityHelperServer();
// DllUnregisterServer: the same groups in reverse order. Keys that are already gone are no
// failure; the shared roots stay.
[[nodiscard]] HRESULT UnregisterSecurityHelperServer();
