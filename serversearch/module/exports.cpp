// The entry points of mhcns. Nothing thrown inside reaches the caller.
#include <algorithm>

#include "configuration/localize/localizeex.h"
#include "platform/com/classfactory.h"
#include "platform/com/module.h"
#include "serversearch/engine/searchengine.h"
#include "serversearch/http/searcherrors.h"
#include "serversearch/configurator/serverconfigurator.h"
#include "serversearch/module/searchmodule.h"
#include "serversearch/wizard/searchwizard.h"

namespace {

ClassObjectTable& Classes()
{
    static ClassObjectTable classes{
        ClassEntry<NSServerSearch::CServerHostSearchEngine>(NSServerSearch::CLSID_ServerHostSearchEngine),
        ClassEntry<NSServerSearch::CServerConfigurator>(NSServerSearch::CLSID_ServerObjectConfigurator)};
    return classes;
}

// Localises the module's strings once, when the module is loaded; a module that cannot be
// localised keeps its English texts. The engine's dialogs are the module's own wizard (it
// answers E_UNEXPECTED in a process without a Qt application).
struct LocalizeAtLoad {
    LocalizeAtLoad()
    {
        (void)CLocalizeEx::LocalizeModule(NSServerSearch::SearchResourceModule());
        NSServerSearch::SetSearchDialogRunner(NSServerSearch::MakeSearchWizardRunner());
    }
} g_localizeAtLoad;

}   // namespace

PTZ_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return com_detail::Guard([&] { return Classes().GetClassObject(clsid, riid, ppv); });
}

// S_FALSE while an engine, an info object or an enumerator of the module lives; a search
// runs only inside an engine's dialog, so its threads are covered too.
PTZ_COM_EXPORT HRESULT DllCanUnloadNow()
{
    return com_detail::Guard([] { return ModuleCanUnloadNow(); });
}

PTZ_COM_EXPORT HRESULT DllRegisterServer()
{
    return com_detail::Guard([] { return RegisterEntries(NSServerSearch::SearchModuleRegistration()); });
}

PTZ_COM_EXPORT HRESULT DllUnregisterServer()
{
    return com_detail::Guard([] {
        // Reverse order: the class entries first, the AppID entries last.
        std::vector<RegEntry> entries = NSServerSearch::SearchModuleRegistration();
        std::reverse(entries.begin(), entries.end());
        return UnregisterEntries(entries);
    });
}
