/*
 * Answers the component's entry points by passing each on: class objects to the class table, the
 * unload question to the platform's module count, registration to the registry functions. The
 * resource table stands apart: EnsureStarted builds it on first use and keeps its handle.
 */
#include "securityhelper/securityhelpermodule.h"

#include "platform/base/textconv.h"
#include "platform/com/module.h"
#include "securityhelper/registration.h"
#include "securityhelper/securityhelperclass.h"

namespace {

constexpr char16_t kSecurityHelperResourceName[] = u"mhcsh";

}   // namespace

std::vector<ResourceItem> SecurityHelperResourceItems()
{
    return {MakeStringItem(100, kLangEnglish, u"Custodex")};
}

CSecurityHelperModule::CSecurityHelperModule() : m_classes{ClassEntry<CSecurityHelper>(CLSID_SecurityHelper)} {}

HINSTANCE CSecurityHelperModule::EnsureStarted() noexcept
{
    try {
        // When the lambda throws, call_once leaves the flag unset, which is what lets a later call
        // run it again.
        std::call_once(m_started, [this] {
            m_hInstance = RegisterResourceModule(kSecurityHelperResourceName, Utf8ToUtf16(CurrentModulePath()),
                                                 SecurityHelperResourceItems());
            AfxSetResourceHandle(m_hInstance);
        });
    } catch (...) {
        return nullptr;   // out of memory while building the table: the next call tries again
    }
    // Read without a lock: call_once makes the finished write visible to each thread that returns
    // from it.
    return m_hInstance;
}

HRESULT CSecurityHelperModule::GetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return m_classes.GetClassObject(clsid, riid, ppv);
}

HRESULT CSecurityHelperModule::CanUnloadNow() const
{
    return ModuleCanUnloadNow();
}

HRESULT CSecurityHelperModule::RegisterServer()
{
    return com_detail::Guard([] { return RegisterSecurityHelperServer(); });
}

HRESULT CSecurityHelperModule::UnregisterServer()
{
    return com_detail::Guard([] { return UnregisterSecurityHelperServer(); });
}
