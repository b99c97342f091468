#pragma once
// Local- and remote-server activation. There is no system service here that starts servers
// or reaches another computer's; instead a program installs one activator for the whole
// process (the host system's transport offers one), and CoGetClassObject hands it every
// request with CLSCTX_LOCAL_SERVER or CLSCTX_REMOTE_SERVER for a class that is not served
// in process. Without an activator such a request finds nothing (REGDB_E_CLASSNOTREG).
//
// The activator lives in libptz_comexports.so beside the export table, so an activator the
// program installs is seen by every component's copy of the runtime.
//
// The activator gets the class, the computer's name from the caller's COSERVERINFO (empty
// for this computer; never null) and the interface asked of the class object. It answers as
// CoGetClassObject would. Free-threaded: it may be called from any thread, also while it is
// being replaced (an activator stays callable until the program ends).

#include "platform/base/guid.h"
#include "platform/base/hresult.h"
#include "platform/com/exporttable.h"

using ServerActivator = HRESULT (*)(REFCLSID clsid, const char16_t* computer, REFIID riid, void** ppv);

namespace com_exports {

// Installs activator for the process (nullptr removes it); gives back the one before.
PTZ_COM_EXPORTS_API ServerActivator SetServerActivator(ServerActivator activator);
PTZ_COM_EXPORTS_API ServerActivator GetServerActivator();

}   // namespace com_exports
