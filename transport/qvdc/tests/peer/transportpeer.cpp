// The other process of the transport tests.
//
//   qvdc_peer [manualclock]  serves the test classes through its own transport manager on
//                          127.0.0.1 and prints its address ("address=<text>"). A line
//                          "count <tag>" on standard input prints "references <tag>=<n>",
//                          the entries of its reference table; "threads <tag>" prints
//                          "threads <tag>=<pool>/<process>", the transport pool's threads and
//                          the process's. With manualclock the pool's idle time runs on a
//                          manual clock: "advance <ms> <tag>" moves it, lets the pool give
//                          back what has been idle that long, and prints "advanced <tag>=done".
//   qvdc_peer hostile <a>  a peer that speaks the transport's messages itself, as a hostile
//                          server would: it prints "address=<text>", answers every create
//                          with a stub handle and every query with S_OK, and answers calls by
//                          method: Add with a reply of 100,000 custom records nested in one
//                          another, MakeObject with a reference whose address is <a>, any
//                          other with an empty reply.
// Both end when standard input closes.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/comobject.h"
#include "transport/protocol/mhpinterfaces.h"
#include "transport/qvdc/customchannel.h"
#include "transport/qvdc/qvdcommanager.h"
#include "transport/qvdc/referencetable.h"
#include "transport/qvdc/tests/peer/transporttest.h"
#include "transport/qvdc/transportmessages.h"
#include "transport/qvdc/transportobjref.h"
#include "transport/qvdc/transportpool.h"
#include "transport/qvdc/workitems.h"

namespace {

constexpr int kNestedLevels = 100000;
constexpr WORD kMethodAdd = 3;
constexpr WORD kMethodMakeObject = 9;
std::string g_hostileAddress;

std::vector<BYTE> NestedReply()
{
    const std::size_t total = std::size_t(kNestedLevels) * 48 + 8;
    std::vector<BYTE> all(total, 0);
    for (int i = 0; i < kNestedLevels; ++i) {
        BYTE* r = all.data() + std::size_t(i) * 48;
        std::memcpy(r, "MEOW", 4);
        qvdc::StoreLE32(r + 4, 4);
        qvdc::StoreLE32(r + 44, static_cast<DWORD>(total - std::size_t(i) * 48 - 48));
    }
    return all;
}

// The reply of MakeObject (out ITransportTest*): a referent, the record's size, a transport
// reference naming `address`, and the method's S_OK.
std::vector<BYTE> ReferenceReply(const std::string& address)
{
    const DWORD cbData = qvdc::kIpDataHeaderSize + DWORD(address.size()) + 1;
    std::vector<BYTE> record(48 + cbData, 0);
    std::memcpy(record.data(), "MEOW", 4);
    qvdc::StoreLE32(record.data() + 4, 4);
    qvdc::StoreGuid(record.data() + 8, IIDOf<ITransportTest>());
    qvdc::StoreGuid(record.data() + 24, qvdc::CLSID_ProxyManager);
    qvdc::StoreLE32(record.data() + 44, cbData);
    qvdc::WriteIpData(record.data() + 48, false, 0x77, BYTE(address.size() + 1), cbData);
    std::memcpy(record.data() + 64, address.data(), address.size());
    std::vector<BYTE> reply(8, 0);
    qvdc::StoreLE32(reply.data(), 0x00020000);
    qvdc::StoreLE32(reply.data() + 4, DWORD(record.size()));
    reply.insert(reply.end(), record.begin(), record.end());
    reply.resize((reply.size() + 3) / 4 * 4 + 4, 0);  // the method's S_OK, aligned
    return reply;
}

void Answer(IConnectionEx* connection, const qvdc::CTransportMessage& m)
{
    (void)qvdc::SendTransportMessage(connection, m, true);
}

class CHostileReceiver : public ComObjectRoot, public IConnectionExReceiver {
public:
    BEGIN_COM_MAP(CHostileReceiver)
        COM_INTERFACE_ENTRY(IConnectionExReceiver)
    END_COM_MAP()

    void Init(IConnectionEx* connection) { m_connection = connection; }

    STDMETHODIMP DataReady(HGLOBAL message, BOOL* taken) override
    {
        *taken = FALSE;
        if (!message) {
            m_connection = nullptr;
            return S_OK;
        }
        qvdc::SDecodedRequest request;
        if (FAILED(qvdc::DecodeRequest(static_cast<const BYTE*>(message), GlobalSize(message), &request)))
            return S_OK;
        qvdc::CTransportMessage m;
        switch (request.kind) {
        case qvdc::MessageKind::CreateRemoteObject:
            if (SUCCEEDED(qvdc::BuildCreateAnswer(request.receiveRef, S_OK, 0x1234, &m)))
                Answer(m_connection.Get(), m);
            break;
        case qvdc::MessageKind::QueryRemoteInterface:
            if (SUCCEEDED(qvdc::BuildResultAnswer(request.kind, request.receiveRef, S_OK, &m)))
                Answer(m_connection.Get(), m);
            break;
        case qvdc::MessageKind::CallObject: {
            std::vector<BYTE> reply;
            if (request.method == kMethodAdd)
                reply = NestedReply();
            else if (request.method == kMethodMakeObject)
                reply = ReferenceReply(g_hostileAddress);
            if (SUCCEEDED(qvdc::BuildCallAnswer(request.receiveRef, S_OK, 0, reply.data(), DWORD(reply.size()), &m)))
                Answer(m_connection.Get(), m);
            break;
        }
        default:
            break;
        }
        return S_OK;
    }

private:
    ComPtr<IConnectionEx> m_connection;
};

class CHostileSink : public ComObjectRoot, public IConnectionSink {
public:
    BEGIN_COM_MAP(CHostileSink)
        COM_INTERFACE_ENTRY(IConnectionSink)
    END_COM_MAP()

    STDMETHODIMP OnConnection(IConnectionEx* connection) override
    {
        ComObject<CHostileReceiver>* receiver = nullptr;
        HRESULT hr = CreateComObject(&receiver);
        if (FAILED(hr))
            return hr;
        receiver->Init(connection);
        hr = connection->SetReceiver(receiver);
        receiver->Release();
        std::lock_guard guard(m_lock);
        m_connections.emplace_back(connection);
        return hr;
    }
    void CloseAll()
    {
        std::list<ComPtr<IConnectionEx>> all;
        {
            std::lock_guard guard(m_lock);
            all.swap(m_connections);
        }
        for (auto& c : all)
            (void)c->Close();
    }

private:
    std::mutex m_lock;
    std::list<ComPtr<IConnectionEx>> m_connections;
};

ManualClock g_poolClock;

long ProcessThreads()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::stol(line.substr(8));
    return -1;
}

void WaitForInputEnd(bool answerCounts)
{
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, stdin)) {
        std::string line(buffer);
        line.erase(line.find_last_not_of("\r\n") + 1);
        if (!answerCounts)
            continue;
        if (line.rfind("count ", 0) == 0) {
            std::printf("references %s=%zu\n", line.substr(6).c_str(), qvdc::CReferenceTable::Instance().Count());
        } else if (line.rfind("threads ", 0) == 0) {
            std::printf("threads %s=%zu/%ld\n", line.substr(8).c_str(), qvdc::TransportPool().ThreadCount(),
                        ProcessThreads());
        } else if (line.rfind("advance ", 0) == 0) {
            const std::size_t blank = line.find(' ', 8);
            g_poolClock.Advance(std::stoll(line.substr(8, blank - 8)));
            (void)qvdc::TransportPool().ReleaseIdle();
            std::printf("advanced %s=done\n", blank == std::string::npos ? "" : line.substr(blank + 1).c_str());
        }
        std::fflush(stdout);
    }
}

int Hostile()
{
    ComPtr<IProtocol> protocol;
    HRESULT hr = CoCreateInstance(CLSID_MarnholtProtocol, nullptr, CLSCTX_ALL, IIDOf<IProtocol>(),
                                  reinterpret_cast<void**>(&protocol));
    if (FAILED(hr)) {
        std::printf("error=protocol 0x%08x\n", static_cast<unsigned>(hr));
        return 1;
    }
    ComObject<CHostileSink>* sink = nullptr;
    if (FAILED(CreateComObject(&sink)) || FAILED(protocol->RegisterConnectionSink(0, sink))) {
        std::printf("error=sink\n");
        return 1;
    }
    ComPtr<IProtocolInfo> info;
    CComBSTR address;
    if (FAILED(protocol.QueryInterface(&info)) || FAILED(info->GetLocalAddress(&address))) {
        std::printf("error=address\n");
        return 1;
    }
    std::printf("address=%s\n", Utf16ToUtf8(std::u16string_view(address)).c_str());
    std::fflush(stdout);
    WaitForInputEnd(false);
    (void)protocol->RegisterConnectionSink(0, nullptr);
    sink->CloseAll();
    sink->Release();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]) == "hostile") {
        g_hostileAddress = argv[2];
        return Hostile();
    }
    if (argc >= 2 && std::string(argv[1]) == "manualclock")
        qvdc::TransportPool().SetClock(g_poolClock);
    HRESULT hr = RegisterTransportTestClasses(true);
    if (FAILED(hr)) {
        std::printf("error=register 0x%08x\n", static_cast<unsigned>(hr));
        return 1;
    }
    qvdc::IQVDCOMManager* manager = nullptr;
    hr = qvdc::CQVDCOMManager::CreateOrGet(nullptr, IIDOf<qvdc::IQVDCOMManager>(), reinterpret_cast<void**>(&manager));
    if (FAILED(hr)) {
        std::printf("error=manager 0x%08x\n", static_cast<unsigned>(hr));
        return 1;
    }
    CComBSTR address;
    hr = manager->GetLocalMoniker(&address);
    if (FAILED(hr)) {
        std::printf("error=address 0x%08x\n", static_cast<unsigned>(hr));
        return 1;
    }
    std::printf("address=%s\n", Utf16ToUtf8(std::u16string_view(address)).c_str());
    std::fflush(stdout);
    WaitForInputEnd(true);
    manager->Release();
    return 0;
}
