#pragma once
// SingleInstanceLock: at most one running copy of a program per runtime folder, or per
// machine.
//
// The lock is an exclusive flock on <folder>/<name>.lock, taken without waiting. The folder
// is RuntimeFolder() for a per-user lock and MachineLockFolder() for a machine-wide one.
// Taking it is one atomic step, so two copies that start at the same moment cannot both
// win; the kernel drops it when the holder's process ends (crashed or not), so a file left
// behind never blocks the next start. The file itself is never removed: removing it could
// let a third copy lock a fresh file while the second still holds the old one.
//
// Names: the characters of `name` other than letters, digits, '.', '_' and '-' become
// '_', so "Global\QVVeyraSrv" locks the file "Global_QVVeyraSrv.lock".
//
// The file is opened without following a symbolic link and must be a regular file. A
// per-user lock file is created readable and writable by its owner only (the runtime folder
// may be /tmp). A machine-wide one is created readable by everyone: another user's copy
// opens it read-only, and an exclusive flock on a read-only descriptor excludes just the same.
// A lock file of another user that cannot be opened at all fails the lock with a text that
// names the file and its owner.
//
// Threads: an object is used by one thread; the lock belongs to the process for as long as
// the object lives.

#include <string>
#include <string_view>

class SingleInstanceLock {
public:
    enum class State {
        Acquired,         // this object holds the lock
        HeldElsewhere,    // another open of the file (another copy) holds it
        Failed,           // the file could not be opened or locked; see Error()
    };

    enum class Scope {
        User,      // RuntimeFolder()
        Machine,   // MachineLockFolder()
    };

    // Tries to take the lock at once.
    explicit SingleInstanceLock(std::string_view name, Scope scope = Scope::User);
    // Releases the lock (closing the file drops it).
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    State GetState() const { return m_state; }
    bool Acquired() const { return m_state == State::Acquired; }
    // The lock file's full path.
    const std::string& Path() const { return m_path; }
    // What went wrong when the state is Failed ("open /run/x.lock: Permission denied";
    // for another user's file "/run/lock/x.lock belongs to user alice (uid 1000) and cannot
    // be opened: Permission denied").
    const std::string& Error() const { return m_error; }

    // The file name a lock name maps to ("QVVeyraSrv" -> "QVVeyraSrv.lock").
    static std::string LockFileName(std::string_view name);

private:
    int m_fd = -1;
    State m_state = State::Failed;
    std::string m_path;
    std::string m_error;
};
