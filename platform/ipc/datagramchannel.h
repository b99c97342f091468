#pragma once
// Datagram channels: fixed-size records from processes of one user to one reader, over an
// AF_UNIX datagram socket. Writers address the reader by name and need no handle of it.
//
// Place. The socket is <folder>/<name>, with <folder> the owner-only folder of the local
// channels (LocalChannelFolder, localchannel.h); the socket itself is made owner-only. A
// lock file <folder>/<name>.lock, held with flock for the reader's life, says that the name
// is owned: a second reader finds it held (or a socket that still answers) and stays idle,
// while a socket file left behind by a reader that died is removed and bound anew.
//
// Senders. Every datagram carries its sender's credentials (SO_PASSCRED); one from another
// user, or one without credentials, is dropped and traced. The reader learns each
// datagram's true length (MSG_TRUNC): one longer than its limit is dropped, and reading
// goes on with the next.
//
// Threads: a reader is read by one thread at a time; Run also watches a stop event. Sends
// come from any thread and never block (a full queue is a failed send).

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class Event;

// How an attempt to own a name ended.
enum class DatagramOpen {
    Owned,    // this process reads the name now
    Idle,     // another live reader owns the name
    Failed,   // the folder or socket could not be made (reason in the error text)
};

// The socket path of a name (the folder made when missing); empty, with the reason, when
// the folder cannot be made safe. Names keep letters, digits, '.', '_' and '-'.
std::string DatagramSocketPath(std::string_view name, std::string* error = nullptr);

// True when the ancillary data of a received message carries credentials of uid `own`.
// Messages without credentials are refused.
bool DatagramSenderAllowed(const msghdr& message, uid_t own);

class DatagramReader {
public:
    // Gets one accepted datagram: its bytes and its true length (at most the limit).
    using Handler = std::function<void(const std::uint8_t* data, std::size_t length)>;

    // Owns the name, or says why not in *result (Idle: another reader has it).
    static std::unique_ptr<DatagramReader> Open(std::string_view name, DatagramOpen* result,
                                                std::string* error = nullptr, std::size_t limit = 424);
    ~DatagramReader();   // closes the socket, removes its file and frees the lock
    DatagramReader(const DatagramReader&) = delete;
    DatagramReader& operator=(const DatagramReader&) = delete;

    const std::string& Path() const { return m_path; }
    int Fd() const { return m_fd; }
    std::size_t Limit() const { return m_limit; }

    // Hands over every datagram waiting now; returns how many were handed over.
    int ReadPending(const Handler& handler);
    // Reads until the stop event is set.
    void Run(Event& stop, const Handler& handler);

    // Datagrams dropped so far: longer than the limit, or from a refused sender.
    std::size_t DroppedOversize() const { return m_oversize; }
    std::size_t DroppedForeign() const { return m_foreign; }

private:
    DatagramReader(std::string path, std::string lockPath, int fd, int lockFd, std::size_t limit);

    std::string m_path;
    std::string m_lockPath;
    int m_fd;
    int m_lockFd;
    std::size_t m_limit;
    std::size_t m_oversize = 0;
    std::size_t m_foreign = 0;
};

// Sends one datagram to the reader of the name (or of a socket path). False, with the
// reason, when no reader is there or its queue is full.
bool SendDatagram(std::string_view name, std::span<const std::uint8_t> bytes, std::string* error = nullptr);
bool SendDatagramToPath(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error = nullptr);

// Where refused senders are traced (default: standard error). Empty: the default again.
void SetDatagramChannelTrace(std::function<void(const std::string&)> trace);
