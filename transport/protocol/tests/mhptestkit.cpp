/*
 * Loads the built component with dlopen, calls its exported entry points and records what its
 * connections deliver. Constructing MhpTest registers the component in a registry folder of its
 * own, and only then can CreateProtocol activate the protocol by CLSID; SetDword has to come
 * before that creation to have an effect. RecordingSink hooks a RecordingReceiver to every
 * connection it is handed, and the receiver collects the messages. Both guard their lists with a
 * mutex and signal a condition variable, so a test thread can wait while deliveries arrive on
 * another.
 */
#include "transport/protocol/tests/mhptestkit.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>

#include "platform/com/activation.h"
#include "platform/registry/registry.h"
#include "transport/protocol/mhpsettings.h"

namespace {

// A pointer stays null when the library or its symbol is not found; the callers below turn that
// into E_FAIL.
struct Loaded {
    void* handle = nullptr;
    PfnDllRegisterServer registerServer = nullptr;
    PfnDllCanUnloadNow canUnloadNow = nullptr;
};

Loaded& Component()
{
    // The initializer runs once, even with several threads, so a failed load is not tried again.
    // The handle is never closed, which keeps the function pointers valid until the process ends.
    static Loaded loaded = [] {
        Loaded l;
        l.handle = dlopen(MHP_COMPONENT_PATH, RTLD_NOW | RTLD_LOCAL);
        if (l.handle) {
            l.registerServer = reinterpret_cast<PfnDllRegisterServer>(dlsym(l.handle, "DllRegisterServer"));
            l.canUnloadNow = reinterpret_cast<PfnDllCanUnloadNow>(dlsym(l.handle, "DllCanUnloadNow"));
        }
        return l;
    }();
    return loaded;
}

}   // namespace

HRESULT RegisterMhpComponent()
{
    Loaded& c = Component();
    return c.registerServer ? c.registerServer() : E_FAIL;
}

HRESULT MhpCanUnloadNow()
{
    Loaded& c = Component();
    return c.canUnloadNow ? c.canUnloadNow() : E_FAIL;
}

// m_dir is declared before m_registry, so the folder exists when its path goes into the variable.
MhpTest::MhpTest() : m_registry("QV_REGISTRY_DIR", m_dir.Path())
{
    EXPECT_EQ(RegisterMhpComponent(), S_OK);
}

ComPtr<IProtocol> MhpTest::CreateProtocol()
{
    ComPtr<IProtocol> protocol;
    EXPECT_EQ(CoCreateInstance(CLSID_MarnholtProtocol, nullptr, CLSCTX_ALL, IIDOf<IProtocol>(),
                               reinterpret_cast<void**>(&protocol)),
              S_OK);
    return protocol;
}

void MhpTest::SetDword(const char16_t* name, DWORD value)
{
    CRegKey key;
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kMhpSettingsKey), LONG(ERROR_SUCCESS));
    ASSERT_EQ(key.SetDWORDValue(name, value), LONG(ERROR_SUCCESS));
}

STDMETHODIMP RecordingReceiver::DataReady(HGLOBAL message, BOOL* taken)
{
    *taken = FALSE;
    std::lock_guard lock(m_lock);
    if (!message) {
        ++m_nulls;
    } else {
        // Copied by block size, so embedded zero bytes survive, and copied before the block may be
        // freed below.
        m_messages.emplace_back(static_cast<const char*>(message), GlobalSize(message));
        if (takeBlocks) {
            *taken = TRUE;
            GlobalFree(message);   // the receiver's to free once taken
        }
    }
    m_changed.notify_all();
    return S_OK;
}

bool RecordingReceiver::WaitForMessages(std::size_t count, int timeoutMs)
{
    std::unique_lock lock(m_lock);
    // The predicate is checked before waiting, so earlier messages count; a timeout gives false.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_messages.size() >= count; });
}

bool RecordingReceiver::WaitForNull(int timeoutMs)
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_nulls > 0; });
}

std::vector<std::string> RecordingReceiver::Messages()
{
    std::lock_guard lock(m_lock);
    return m_messages;
}

int RecordingReceiver::NullDeliveries()
{
    std::lock_guard lock(m_lock);
    return m_nulls;
}

STDMETHODIMP RecordingSink::OnConnection(IConnectionEx* connection)
{
    ComObject<RecordingReceiver>* receiver = NewObject<RecordingReceiver>();
    if (!receiver)
        return E_OUTOFMEMORY;
    // Set before the connection is published, so a test woken by WaitForConnections finds the
    // receiver in place.
    const HRESULT hr = connection->SetReceiver(receiver);
    std::lock_guard lock(m_lock);
    m_connections.emplace_back(connection);
    m_receivers.push_back(receiver);
    m_changed.notify_all();
    return hr;
}

void RecordingSink::FinalRelease()
{
    // Connections close first, while the list still holds its reference to each receiver.
    CloseAll();
    for (auto* r : m_receivers)
        r->Release();
}

void RecordingSink::CloseAll()
{
    std::vector<ComPtr<IConnectionEx>> connections;
    {
        // Swapped out under the lock but closed outside it, so a callback that needs m_lock during
        // Close cannot deadlock.
        std::lock_guard lock(m_lock);
        connections.swap(m_connections);
    }
    for (auto& c : connections)
        c->Close();
}

bool RecordingSink::WaitForConnections(std::size_t count, int timeoutMs)
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_connections.size() >= count; });
}

ComPtr<IConnectionEx> RecordingSink::Connection(std::size_t i)
{
    std::lock_guard lock(m_lock);
    return i < m_connections.size() ? m_connections[i] : nullptr;
}

// A borrowed pointer without an added reference, good while the sink lives; null when out of
// range.
ComObject<RecordingReceiver>* RecordingSink::Receiver(std::size_t i)
{
    std::lock_guard lock(m_lock);
    return i < m_receivers.size() ? m_receivers[i] : nullptr;
}

HRESULT SendText(IConnectionEx* connection, std::string_view text)
{
    const SConnectionPiece piece{text.data(), DWORD(text.size())};
    return connection->Send(&piece, 1);
}
