/*
 * Keeps the process's one activator in an atomic pointer, so that installing and reading it need
 * no lock.
 */
#include "platform/com/serveractivator.h"

#include <atomic>

namespace com_exports {

namespace {

std::atomic<ServerActivator> g_activator{nullptr};

}   // namespace

ServerActivator SetServerActivator(ServerActivator activator)
{
    return g_activator.exchange(activator);
}

ServerActivator GetServerActivator()
{
    return g_activator.load();
}

}   // namespace com_exports
