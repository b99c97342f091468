#pragma once
// CMarnholtKeyReader: one thread per bound host key. It binds the key object by its moniker
// (the host login travels in a credential blob through the bind context's holder), then
// reads the key's state every poll period and keeps the last value under its lock, where
// the main window's timer 4 reads it (IHostKeyReader).
//
// Binding is retried until it succeeds, one attempt per poll period; the first failure of
// each binding phase is reported through the notifier with string 150 ("Unable to connect
// '%s' key"). A user name that spells string 141 ("Administrator") in any letter case binds
// as the empty user.
// A failed read drops the key object and starts a new binding phase.
//
// Stop sets the stop event and cancels a remote call in progress, then joins the thread:
// it returns within one poll period even while binds fail or a server is silent.
//
// Threads: the reader's own thread (multithreaded apartment) binds and reads; the state is
// shared under the lock; Start, Stop and the destructor belong to the owner's thread. The
// notifier runs on the reader's thread and must hand its text over (post) by itself.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "client/input/inputhost.h"
#include "platform/com/comptr.h"
#include "platform/host/hostkey.h"
#include "platform/sync/event.h"

// What one reader needs of the settings.
struct SKeyReaderSettings {
    std::string name;             // the key's display text (for the message)
    std::string moniker;          // the key object's display name
    std::string user;             // "Administrator" in any case binds as an empty user
    std::string password;
    std::string localProtocol = "MSDCOM";
    std::string remoteProtocol = "MHOLT";
    int pollPeriodMs = 1000;      // held to 50..60000
};

// The text of the connection failure message for a key (string 150 filled with its name).
std::string KeyConnectFailureText(const std::string& keyName);

class CMarnholtKeyReader final : public IHostKeyReader {
public:
    using Notify = std::function<void(const std::string& text)>;

    CMarnholtKeyReader(std::size_t index, SKeyReaderSettings settings, Notify notify);
    ~CMarnholtKeyReader();   // stops and joins; wipes the password
    CMarnholtKeyReader(const CMarnholtKeyReader&) = delete;
    CMarnholtKeyReader& operator=(const CMarnholtKeyReader&) = delete;

    void Start();
    // Tells the thread to end (and cancels its remote call) without waiting.
    void RequestStop();
    // RequestStop, then waits for the thread.
    void Stop();
    std::size_t Index() const { return m_index; }
    bool Bound() const { return m_bound.load(); }

    // One bind attempt with these settings (the reader's step); the key object or a failure.
    static HRESULT Bind(const SKeyReaderSettings& settings, ComPtr<IHostKey>& key);

    // IHostKeyReader
    void LockState() override { m_lock.lock(); }
    void UnlockState() override { m_lock.unlock(); }
    int StateLocked() const override { return m_state; }

private:
    void Run();

    std::size_t m_index;
    SKeyReaderSettings m_settings;
    Notify m_notify;
    Event m_stop;
    std::thread m_thread;
    std::atomic<DWORD> m_threadId{0};
    std::atomic<bool> m_bound{false};
    std::mutex m_lock;
    int m_state = 0;
};
