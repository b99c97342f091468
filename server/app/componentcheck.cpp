/*
 * Probes the component by really creating it through its ProgID, and registers it from a module
 * path fixed at construction; a failed probe leaves no reason in m_lastError.
 */
#include "server/app/componentcheck.h"

#include "platform/base/paths.h"
#include "platform/com/activation.h"

ConfigComponentCheck::ConfigComponentCheck(std::string programFolder)
    : m_modulePath(JoinPath(JoinPath(programFolder, "mh"), "mhcfg.so"))
{
}

bool ConfigComponentCheck::CanCreateConfigRoot()
{
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(u"Configuration.ConfigRoot", &clsid)))
        return false;
    IUnknown* object = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object))) ||
        object == nullptr)
        return false;
    // The object served as a probe, so its reference is dropped at once.
    object->Release();
    return true;
}

bool ConfigComponentCheck::RegisterConfigComponent()
{
    m_lastError.clear();
    return RegisterComponentModule(m_modulePath, m_lastError);
}
