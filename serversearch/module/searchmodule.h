#pragma once
// The module layer of mhcns (mh/mhcns.so): its class table, registration and entry points.
//
// Classes:
//   ServerHostSearchEngine  {BB5CD418-C167-4E3F-AE88-840DD2CFB672}
//       ProgIDs "Sondrel.ServerHostSear.1" (cut as the installed base has it) and
//       "Sondrel.ServerHostSearch" (CurVer = the cut form), "ServerHostSearchEngine Class"
//   ServerObjectConfigurator  {335FCD76-11A3-4CB5-9ECB-AA3A4934FE00}
//       ProgIDs "Sondrel.ServerConfigur.1" and "Sondrel.ServerConfigurat" (cut as well),
//       "ServerConfigurator Class"
//
// Registry (HKEY_CLASSES_ROOT): AppID\{3D3ACB3A-9BE8-444C-8766-2E02702DC75D} = "Sondrel",
// AppID\mhcns.so with AppID; the class keys with InprocServer32 = the module's path
// (ThreadingModel Both), AppID and TypeLib {EBDBF087-19EA-40C8-B0D3-5C64B6122A9A} values.
// The type library itself is not shipped: its key names the id the clients know.
//
// Resources: the module's string table ("mhcns") is localised once when the module loads.

#include <vector>

#include "platform/com/comreg.h"
#include "serversearch/configurator/serverconfigurator.h"

namespace NSServerSearch {

inline constexpr GUID kSearchAppId = MakeGuid("{3D3ACB3A-9BE8-444C-8766-2E02702DC75D}");
inline constexpr GUID kSearchTypeLib = MakeGuid("{EBDBF087-19EA-40C8-B0D3-5C64B6122A9A}");

// Every entry the module writes, AppID entries first.
std::vector<RegEntry> SearchModuleRegistration();

}   // namespace NSServerSearch
