/*
 * Ties together the class table, the resources and the registration of one COM component. Starting
 * it registers the resources, makes them the default for the user interface and then settles their
 * language; once that has succeeded it is not repeated, whichever thread asks. Class requests go
 * to the proxy/stub or to the table, while registration works from a separate list of names.
 */
#include "configuration/module/configurationmodule.h"

#include "configuration/html/htmlrenderer.h"
#include "configuration/localize/localizeex.h"
#include "configuration/module/classes.h"
#include "configuration/module/functionfactory.h"
#include "configuration/optiontree/ctrl/optiontreectrlimpl.h"
#include "configuration/proxystub/configps.h"
#include "trace/trace.h"
#include "guikit/dibimage.h"
#include "platform/base/textconv.h"
#include "platform/com/module.h"

namespace {

constexpr char16_t kResourceModuleName[] = u"mhcfg";

}   // namespace

// Holds the same five classes as Classes(); a class added to one list only would be creatable but
// not registered, or the reverse.
CConfigurationModule::CConfigurationModule()
    : m_classes{FunctionClassEntry<&CreateConfigAttribute>(CLSID_ConfigAttribute),
                FunctionClassEntry<&CreateConfigRoot>(CLSID_ConfigRoot),
                FunctionClassEntry<&CreateConfigElement>(CLSID_ConfigElement),
                FunctionClassEntry<&CreateHTMLRenderer>(CLSID_HTMLRenderer),
                FunctionClassEntry<&CreateOptionTreeCtrl>(CLSID_OptionTreeCtrl)}
{
}

const std::vector<ConfigurationClassInfo>& CConfigurationModule::Classes()
{
    static const std::vector<ConfigurationClassInfo> kClasses{
        {&CLSID_ConfigAttribute, kProgIdConfigAttribute, u"ConfigAttribute Class"},
        {&CLSID_ConfigRoot, kProgIdConfigRoot, u"ConfigRoot Class"},
        {&CLSID_ConfigElement, kProgIdConfigElement, u"ConfigElement Class"},
        {&CLSID_HTMLRenderer, kProgIdHTMLRenderer, u"HTMLRenderer Class"},
        {&CLSID_OptionTreeCtrl, kProgIdOptionTreeCtrl, u"OptionTreeCtrl Class"},
    };
    return kClasses;
}

HINSTANCE CConfigurationModule::EnsureStarted() noexcept
{
    try {
        // An exception leaves the flag unset, so a later call runs the whole block again. The
        // result of LocalizeModule is ignored because the module can run without a chosen
        // language.
        std::call_once(m_started, [this] {
            m_hInstance = RegisterResourceModule(kResourceModuleName, Utf8ToUtf16(CurrentModulePath()),
                                                 ConfigurationResourceItems());
            AfxSetResourceHandle(m_hInstance);
            SetSkinResourceModule(m_hInstance);   // the browser dialog's skins are ours
            (void)CLocalizeEx::LocalizeModule(m_hInstance);
        });
    } catch (...) {
        // Out of memory while building the tables: the next call tries again.
        TRACE_MESSAGE("error", "module start failed\n");
        return nullptr;
    }
    return m_hInstance;
}

HRESULT CConfigurationModule::GetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    // Tested first because the table has no entry for this class.
    if (clsid == CLSID_ConfigurationProxyStub)
        return GetConfigurationPSClassObject(riid, ppv);
    return m_classes.GetClassObject(clsid, riid, ppv);
}

HRESULT CConfigurationModule::CanUnloadNow() const
{
    return ModuleCanUnloadNow();
}

HRESULT CConfigurationModule::RegisterServer()
{
    // Classes() is called inside the lambda so that an exception from building the list on first
    // use arises within Guard.
    return com_detail::Guard([] { return RegisterConfigurationServer(Classes()); });
}

HRESULT CConfigurationModule::UnregisterServer()
{
    return com_detail::Guard([] { return UnregisterConfigurationServer(Classes()); });
}
