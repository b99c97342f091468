/*
 * Lists the registry entries that registration writes and, walked backwards, unregistration
 * removes, so the order here (AppID, engine class, configurator class) fixes both sequences.
 */
#include "serversearch/module/searchmodule.h"

#include "platform/base/guid.h"
#include "serversearch/engine/searchengine.h"

namespace NSServerSearch {

std::vector<RegEntry> SearchModuleRegistration()
{
    std::vector<RegEntry> entries = AppIdRegistrationEntries(kSearchAppId, u"Sondrel", u"mhcns.so");
    ClassRegistration engine;
    engine.clsid = CLSID_ServerHostSearchEngine;
    engine.description = u"ServerHostSearchEngine Class";
    engine.progId = u"Sondrel.ServerHostSear.1";
    engine.versionIndependentProgId = u"Sondrel.ServerHostSearch";
    engine.threadingModel = u"Both";
    engine.hasAppId = true;
    engine.appId = GuidToString16(kSearchAppId);
    engine.hasTypeLib = true;
    engine.typeLib = kSearchTypeLib;
    for (RegEntry& e : ClassRegistrationEntries(engine))
        entries.push_back(std::move(e));
    // Starting from a copy gives the configurator the engine's threading model, AppID and type
    // library. The four fields set below are the ones that tell the classes apart; one left out
    // would register the configurator under the engine's value.
    ClassRegistration configurator = engine;
    configurator.clsid = CLSID_ServerObjectConfigurator;
    configurator.description = u"ServerConfigurator Class";
    configurator.progId = u"Sondrel.ServerConfigur.1";
    configurator.versionIndependentProgId = u"Sondrel.ServerConfigurat";
    for (RegEntry& e : ClassRegistrationEntries(configurator))
        entries.push_back(std::move(e));
    return entries;
}

}   // namespace NSServerSearch
