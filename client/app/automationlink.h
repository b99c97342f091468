#pragma once
// The automation link: controllers of this user reach the running client's automation object
// over a local stream socket, "QVVeyraAuto.<pid>.sock" in the folder of the local channels
// (platform/ipc: private to the user). Nothing listens on the network.
//
// Each accepted connection gets its own automation object, which lives while the connection
// is open: the controller's requests (automation.h) are answered in order, and closing the
// connection releases the object. Peers of another user are refused (SO_PEERCRED).
//
// Threads: CAutomationLink is made, served and destroyed on the GUI thread (socket
// notifiers). CAutomationClient is a plain blocking client for any one thread; its waits
// end at their deadline.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/app/automation.h"

inline constexpr char kAutomationChannelName[] = "QVVeyraAuto";
// A request's largest size; a longer one ends the connection.
inline constexpr std::size_t kAutomationRequestLimit = 64 * 1024;

class QObject;

class CAutomationLink {
public:
    using Factory = std::function<ComPtr<IDispatch>()>;

    // Listens; null with the reason in *error when the folder is unsafe or the socket
    // cannot be made. Needs a running Qt application.
    static std::unique_ptr<CAutomationLink> Start(Factory factory, std::string* error = nullptr);
    ~CAutomationLink();   // closes every connection (releasing its object) and removes the file
    CAutomationLink(const CAutomationLink&) = delete;
    CAutomationLink& operator=(const CAutomationLink&) = delete;

    const std::string& Path() const { return m_path; }
    std::size_t Connections() const { return m_connections.size(); }

private:
    struct Connection;
    CAutomationLink() = default;
    void Accept();
    void Read(Connection* connection);
    void Drop(Connection* connection);

    Factory m_factory;
    std::string m_path;
    int m_fd = -1;
    std::unique_ptr<QObject> m_context;   // owns the notifiers
    std::vector<std::unique_ptr<Connection>> m_connections;
};

// The automation socket of the newest running client of this user (the latest made), empty
// when none runs.
std::string NewestAutomationSocket();

class CAutomationClient {
public:
    // Connects to the socket; null with the reason in *error.
    static std::unique_ptr<CAutomationClient> Connect(const std::string& socketPath, std::string* error = nullptr);
    ~CAutomationClient();   // closes the connection: the client releases its object
    CAutomationClient(const CAutomationClient&) = delete;
    CAutomationClient& operator=(const CAutomationClient&) = delete;

    // One call; nothing when the client is gone or silent past the deadline.
    std::optional<SAutomationReply> Call(DISPID dispid, const std::optional<std::string>& argument,
                                         int timeoutMs = 5000);

private:
    explicit CAutomationClient(int fd) : m_fd(fd) {}
    int m_fd;
};
