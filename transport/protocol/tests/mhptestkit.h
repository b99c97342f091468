#pragma once
// The built component as the programs load it (registered in a test registry, created by
// CLSID), and recording stand-ins for the transport's receiver and sink.

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"
#include "transport/protocol/mhpinterfaces.h"

// Loads mh/mhp.so once per process and registers it into the current registry.
HRESULT RegisterMhpComponent();
// The component's DllCanUnloadNow.
HRESULT MhpCanUnloadNow();

// A fresh registry folder for the test and a protocol object created through it.
class MhpTest {
public:
    MhpTest();
    std::string RegistryPath() const { return m_dir.Path(); }
    const TempDir& Dir() const { return m_dir; }
    // A new protocol object (the settings are read at its creation).
    ComPtr<IProtocol> CreateProtocol();
    // Writes one of the component's settings (mhpsettings.h) before CreateProtocol.
    void SetDword(const char16_t* name, DWORD value);

private:
    TempDir m_dir;
    ScopedEnv m_registry;
};

// Records deliveries. Each message is copied and left untaken, so the component frees it,
// unless takeBlocks is set: then the receiver keeps the block and frees it itself.
class RecordingReceiver : public ComObjectRoot, public IConnectionExReceiver {
public:
    BEGIN_COM_MAP(RecordingReceiver)
        COM_INTERFACE_ENTRY(IConnectionExReceiver)
    END_COM_MAP()

    bool takeBlocks = false;

    STDMETHODIMP DataReady(HGLOBAL message, BOOL* taken) override;

    // Waits until `count` messages came; a copy of them.
    bool WaitForMessages(std::size_t count, int timeoutMs = 10000);
    bool WaitForNull(int timeoutMs = 10000);
    std::vector<std::string> Messages();
    int NullDeliveries();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_messages;
    int m_nulls = 0;
};

// Keeps every incoming connection and gives each a RecordingReceiver.
class RecordingSink : public ComObjectRoot, public IConnectionSink {
public:
    BEGIN_COM_MAP(RecordingSink)
        COM_INTERFACE_ENTRY(IConnectionSink)
    END_COM_MAP()

    STDMETHODIMP OnConnection(IConnectionEx* connection) override;
    void FinalRelease();

    bool WaitForConnections(std::size_t count, int timeoutMs = 10000);
    ComPtr<IConnectionEx> Connection(std::size_t i);
    ComObject<RecordingReceiver>* Receiver(std::size_t i);
    void CloseAll();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<ComPtr<IConnectionEx>> m_connections;
    std::vector<ComObject<RecordingReceiver>*> m_receivers;   // one reference each
};

template <class T>
ComObject<T>* NewObject()
{
    ComObject<T>* p = nullptr;
    return SUCCEEDED(CreateComObject(&p)) ? p : nullptr;
}

HRESULT SendText(IConnectionEx* connection, std::string_view text);
