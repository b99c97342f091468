/*
 * Keeps the process's one SDK pointer behind a mutex and hands out shared ownership of it.
 */
#include "platform/host/hikvisionsdk.h"

#include <mutex>
#include <utility>

namespace {

struct InstalledHikvisionSdk {
    std::mutex lock;
    std::shared_ptr<IHikvisionSdk> sdk;
};

InstalledHikvisionSdk& TheHikvisionSdk()
{
    static InstalledHikvisionSdk installed;
    return installed;
}

}   // namespace

std::shared_ptr<IHikvisionSdk> InstallHikvisionSdk(std::shared_ptr<IHikvisionSdk> sdk)
{
    InstalledHikvisionSdk& installed = TheHikvisionSdk();
    std::lock_guard hold(installed.lock);
    // The old pointer leaves through the return value, so a replaced SDK is not destroyed while
    // the lock is held.
    return std::exchange(installed.sdk, std::move(sdk));
}

std::shared_ptr<IHikvisionSdk> AcquireHikvisionSdk()
{
    InstalledHikvisionSdk& installed = TheHikvisionSdk();
    std::lock_guard hold(installed.lock);
    return installed.sdk;
}
