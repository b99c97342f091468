// The other process of the socket protocol tests and benchmark.
//
//   mhp_peer <path of mhp.so> echo   loads the component, listens, prints "ADDRESS <text>"
//                                    and answers every message on its connection with the
//                                    same bytes. Messages starting "#mhp-peer:" are commands:
//                                      exit             the process ends at once
//                                      addr             answers slot 7's address text
//                                      dial <string>    opens a connection to <string> and
//                                                       sends "hello from peer" on it;
//                                                       answers "dialed" or "dial failed"
//   mhp_peer <path of mhp.so> ack    as echo, but answers every message with an empty one
//   mhp_peer raw-echo | raw-ack      plain TCP on 127.0.0.1: prints "PORT <n>"; echoes the
//                                    bytes, or answers one byte per 1 MiB received
// Every mode ends when standard input closes.
#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/net/socket.h"
#include "transport/protocol/mhpinterfaces.h"

namespace {

constexpr std::string_view kCommand = "#mhp-peer:";
bool g_ackOnly = false;
// Guards g_connections, which is changed from connection threads as well as from the main thread.
std::mutex g_lock;
std::list<ComPtr<IConnectionEx>> g_connections;   // kept until the process ends

// Borrowed from the ComPtr in RunComponent and set before the listener starts, so a dial command
// finds it in place.
IProtocol* g_protocol = nullptr;

void SendText(IConnectionEx* connection, const std::string& text)
{
    // The piece points into text, which is enough because Send no longer uses the pieces once it
    // returns.
    const SConnectionPiece piece{text.data(), DWORD(text.size())};
    (void)connection->Send(&piece, 1);
}

// Answers the messages of one connection. It holds a reference to the connection while the
// connection holds one to it; that circle is broken when the connection ends and drops its
// receiver.
class PeerReceiver : public ComObjectRoot, public IConnectionExReceiver {
public:
    BEGIN_COM_MAP(PeerReceiver)
        COM_INTERFACE_ENTRY(IConnectionExReceiver)
    END_COM_MAP()

    void Init(IConnectionEx* connection) { m_connection = connection; }

    STDMETHODIMP DataReady(HGLOBAL message, BOOL* taken) override
    {
        *taken = FALSE;
        // Null means the connection is gone, so there is nobody to answer.
        if (!message)
            return S_OK;
        // The handle can be read as a pointer because message blocks are allocated with
        // GMEM_FIXED. The view is valid only during this call, since taken stays FALSE and the
        // component then frees the block.
        const std::string_view bytes(static_cast<const char*>(message), GlobalSize(message));
        // Commands are tested before the ack mode, so they work in both modes. "#mhp-peer:addr"
        // passes "addr" on; a message shorter than the prefix cannot match.
        if (bytes.substr(0, kCommand.size()) == kCommand) {
            Command(bytes.substr(kCommand.size()));
            return S_OK;
        }
        if (g_ackOnly) {
            const SConnectionPiece empty{nullptr, 0};
            (void)m_connection->Send(&empty, 1);
            return S_OK;
        }
        const SConnectionPiece piece{message, DWORD(bytes.size())};
        (void)m_connection->Send(&piece, 1);
        return S_OK;
    }

private:
    // Runs on the delivering thread and answers on the same connection. An unknown command gets no
    // answer.
    void Command(std::string_view command)
    {
        if (command == "exit") {
            // _exit does not flush stdio or run destructors, so buffered output is written first;
            // connections end without a Close.
            std::fflush(stdout);
            _exit(0);
        }
        if (command == "addr") {
            ComPtr<IConnectionInfo> info;
            CComBSTR address;
            if (SUCCEEDED(m_connection.QueryInterface(&info)) && SUCCEEDED(info->GetAddress(&address)))
                SendText(m_connection, address.Utf8());
            else
                SendText(m_connection, "no address");
            return;
        }
        // The five characters include the space, so what follows is handed over unchanged as the
        // connection string.
        if (command.substr(0, 5) == "dial ") {
            CComBSTR target(command.substr(5));
            ComPtr<IConnectionEx> out;
            if (FAILED(g_protocol->OpenConnection(target, &out))) {
                SendText(m_connection, "dial failed");
                return;
            }
            // No receiver is set on the new connection, so this process does not look at what
            // comes back on it.
            SendText(out, "hello from peer");
            {
                // The list's reference keeps the dialed connection after the local pointer goes
                // out of scope.
                std::lock_guard lock(g_lock);
                g_connections.push_back(out);
            }
            SendText(m_connection, "dialed");
        }
    }

    ComPtr<IConnectionEx> m_connection;
};

class PeerSink : public ComObjectRoot, public IConnectionSink {
public:
    BEGIN_COM_MAP(PeerSink)
        COM_INTERFACE_ENTRY(IConnectionSink)
    END_COM_MAP()

    STDMETHODIMP OnConnection(IConnectionEx* connection) override
    {
        ComObject<PeerReceiver>* receiver = nullptr;
        if (FAILED(CreateComObject(&receiver)))
            return E_OUTOFMEMORY;
        receiver->Init(connection);
        const HRESULT hr = connection->SetReceiver(receiver);
        // Gives back the creating reference; from here the reference taken by SetReceiver keeps
        // the receiver alive.
        receiver->Release();
        std::lock_guard lock(g_lock);
        g_connections.push_back(connection);
        return hr;
    }
};

void WaitForStdinToClose()
{
    char c;
    // The bytes are discarded. The loop ends at end of file or on a read error, so this process
    // also ends when the one holding the other end of the pipe dies.
    while (read(0, &c, 1) > 0) {
    }
}

// Loads the component directly through its class factory, without registration. Exit codes 2 to 6
// tell which step failed: loading, class object, protocol object, listener, address.
int RunComponent(const char* path)
{
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "mhp_peer: %s\n", dlerror());
        return 2;
    }
    auto getClassObject = reinterpret_cast<PfnDllGetClassObject>(dlsym(module, "DllGetClassObject"));
    ComPtr<IClassFactory> factory;
    if (!getClassObject ||
        FAILED(getClassObject(CLSID_MarnholtProtocol, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
        return 3;
    ComPtr<IProtocol> protocol;
    if (FAILED(factory->CreateInstance(nullptr, IIDOf<IProtocol>(), reinterpret_cast<void**>(&protocol))))
        return 4;
    // Must come before the sink is registered, because a connection may deliver a dial command as
    // soon as the listener runs.
    g_protocol = protocol;
    ComObject<PeerSink>* sink = nullptr;
    if (FAILED(CreateComObject(&sink)) || FAILED(protocol->RegisterConnectionSink(0, sink)))
        return 5;
    sink->Release();
    ComPtr<IProtocolInfo> info;
    CComBSTR address;
    if (FAILED(protocol.QueryInterface(&info)) || FAILED(info->GetLocalAddress(&address)))
        return 6;
    std::printf("ADDRESS %s\n", address.Utf8().c_str());
    // Standard output to a pipe is buffered in full, so without the flush a parent waiting for the
    // address line would wait on.
    std::fflush(stdout);

    WaitForStdinToClose();
    {
        std::lock_guard lock(g_lock);
        for (auto& c : g_connections)
            c->Close();
        g_connections.clear();
    }
    (void)protocol->RegisterConnectionSink(0, nullptr);
    // The module is not unloaded, so the interface pointers released on return still find their
    // code.
    return 0;
}

// Serves one client until it disconnects or a send fails. In ack mode the remainder carries over:
// after 2.5 MiB two bytes have been sent and 0.5 MiB is still counted towards the third.
void ServeRaw(int fd, bool ackOnly)
{
    std::vector<char> buffer(256 * 1024);
    std::size_t sinceAck = 0;
    for (;;) {
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            return;
        if (!ackOnly) {
            if (SendAll(fd, std::string_view(buffer.data(), std::size_t(n)), 60000, nullptr) != 0)
                return;
            continue;
        }
        sinceAck += std::size_t(n);
        while (sinceAck >= (1u << 20)) {
            sinceAck -= 1u << 20;
            if (SendAll(fd, "A", 60000, nullptr) != 0)
                return;
        }
    }
}

int RunRaw(bool ackOnly)
{
    UniqueSocket listener;
    if (ListenTcp("127.0.0.1", 0, 8, listener) != 0)
        return 2;
    // Port 0 was asked for, so the number the system chose has to be read back from the socket.
    std::printf("PORT %u\n", unsigned(LocalPort(listener.Get())));
    std::fflush(stdout);
    std::list<std::jthread> clients;
    std::list<UniqueSocket> sockets;
    for (;;) {
        pollfd fds[2] = {{0, POLLIN, 0}, {listener.Get(), POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, is simply repeated.
        if (poll(fds, 2, -1) < 0)
            continue;
        // Any event counts, not just POLLIN, because a closed pipe may report only POLLHUP; the
        // read then returns 0 and ends the loop.
        if (fds[0].revents) {
            char c;
            if (read(0, &c, 1) <= 0)
                break;
        }
        if (fds[1].revents & POLLIN) {
            UniqueSocket client;
            if (AcceptConnection(listener.Get(), 0, nullptr, client) != 0)
                continue;
            (void)SetNoDelay(client.Get());
            // The descriptor is copied out before the move leaves client empty. The list owns the
            // socket, and the thread only borrows the number.
            const int fd = client.Get();
            sockets.push_back(std::move(client));
            clients.emplace_back([fd, ackOnly] { ServeRaw(fd, ackOnly); });
        }
    }
    // Shutting the sockets down wakes threads blocked in recv; otherwise the jthread destructors,
    // which join, would wait for the clients to hang up.
    for (auto& s : sockets)
        (void)shutdown(s.Get(), SHUT_RDWR);
    return 0;
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "raw-echo") == 0)
        return RunRaw(false);
    if (argc == 2 && std::strcmp(argv[1], "raw-ack") == 0)
        return RunRaw(true);
    if (argc == 3 && (std::strcmp(argv[2], "echo") == 0 || std::strcmp(argv[2], "ack") == 0)) {
        // Set before the component is loaded, so connection threads only ever read a settled
        // value.
        g_ackOnly = std::strcmp(argv[2], "ack") == 0;
        return RunComponent(argv[1]);
    }
    std::fprintf(stderr, "usage: mhp_peer <mhp.so> echo|ack | mhp_peer raw-echo|raw-ack\n");
    return 1;
}
