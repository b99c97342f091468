/*
 * Edits the stored configuration on local copies, which reach the store only after the sheet
 * returns true. TakeOptionsLock and EditConfiguration are separate steps: the edit does not check
 * the lock itself, so the caller must hold it from before the load until the edit returns. Each
 * way out writes one line.
 */
#include "server/app/optionsedit.h"

#include "platform/ipc/singleinstance.h"
#include "server/shared/serverlines.h"

std::unique_ptr<SingleInstanceLock> TakeOptionsLock(const std::string& lockName)
{
    auto lock = std::make_unique<SingleInstanceLock>(lockName, SingleInstanceLock::Scope::Machine);
    switch (lock->GetState()) {
    case SingleInstanceLock::State::Acquired:
        return lock;
    case SingleInstanceLock::State::HeldElsewhere:
        ServerLine("error", "--options: a server is running, and its next save would undo the change; stop it, edit, "
                            "and start it again");
        return nullptr;
    case SingleInstanceLock::State::Failed:
        ServerLine("error", "--options: single-instance lock: " + lock->Error());
        return nullptr;
    }
    return nullptr;
}

int EditConfiguration(IServerConfigStore& store, const OptionsSheetRunner& sheet)
{
    std::vector<CCamConfig> cams;
    std::vector<CInterfaceConfig> interfaces;
    ServerConfigLoadReport report;
    (void)store.Load(cams, interfaces, report);
    // The state in the report decides here, not Load's result, so a missing file can go on to the
    // sheet.
    if (report.state == ServerConfigLoadReport::State::Unreadable) {
        ServerLine("error", "configuration " + report.file + " cannot be loaded: " + report.reason +
                                "; nothing is edited and the file is left as it is");
        return 1;
    }
    // As the running server shows them: the default interface is what a file without one
    // listens on.
    if (interfaces.empty())
        interfaces.push_back(CInterfaceConfig{});
    if (!sheet(cams, interfaces)) {
        ServerLine("info", "--options: cancelled; " + report.saveTo + " is left as it is");
        return 0;
    }
    std::string failure;
    // Save gets the edited copies, including a default interface added above if the sheet kept it.
    if (!store.Save(cams, interfaces, failure)) {
        // The store's text speaks of a running server's changes; there is none here.
        const std::string reason = failure.substr(0, failure.find(" The changes stay"));
        // The cut keeps what stands before the marker: "Disk full. The changes stay" gives "Disk
        // full.", and a text without the marker is kept whole.
        ServerLine("error", "--options: " + (reason.empty() ? "the configuration could not be saved" : reason));
        return 1;
    }
    ServerLine("info", "--options: the configuration is saved to " + report.saveTo + "; the next start uses it");
    return 0;
}
