/*
 * Opens a pseudo-terminal and moves bytes through its master end, with time limits on the waits.
 * The master is non-blocking, so reads and writes return at once and the waiting is left to
 * poll(). When opening fails both descriptors are -1; the reads then return nothing, and writing
 * any bytes returns false.
 */
#include "testsupport/ptypair.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

void MakeRaw(int fd)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return;
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
}

// Never negative, since poll() would then wait without end.
int PtyRemainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}   // namespace

PtyPair::PtyPair()
{
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty failed: errno " << errno;
        m_master = m_slave = -1;
        return;
    }
    m_slavePath = name;
    // Raw mode is set before a test can get the path, so no byte is echoed or translated at the
    // start.
    MakeRaw(m_slave);
    MakeRaw(m_master);
    // ReadAvailable() reads until nothing is left; on a blocking master its last read() would
    // hang.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // Programs started by a test don't inherit the ends, so they can't keep the line open after
    // the pair is gone.
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    fcntl(m_slave, F_SETFD, FD_CLOEXEC);
}

PtyPair::~PtyPair()
{
    if (m_master >= 0)
        close(m_master);
    if (m_slave >= 0)
        close(m_slave);
}

std::vector<std::uint8_t> PtyPair::ReadAvailable(int timeoutMs)
{
    std::vector<std::uint8_t> out;
    if (m_master < 0)
        return out;
    pollfd pfd{m_master, POLLIN, 0};
    int rc;
    do {
        rc = poll(&pfd, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0)
        return out;
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            out.insert(out.end(), buffer, buffer + n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Usually EAGAIN, meaning the line is drained; an end or another error stops the loop too,
        // and what was read is still returned.
        break;
    }
    return out;
}

std::vector<std::uint8_t> PtyPair::ReadExactly(std::size_t count, int timeoutMs)
{
    std::vector<std::uint8_t> out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_master >= 0 && out.size() < count) {
        pollfd pfd{m_master, POLLIN, 0};
        const int rc = poll(&pfd, 1, PtyRemainingMs(deadline));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            break;
        std::uint8_t buffer[4096];
        // Asks for no more than is missing, so later bytes stay in the line for the next call:
        // with count 5 and 3 bytes in hand, want is 2.
        const std::size_t want = std::min(sizeof buffer, count - out.size());
        const ssize_t n = read(m_master, buffer, want);
        if (n > 0)
            out.insert(out.end(), buffer, buffer + n);
        else if (n < 0 && errno != EINTR && errno != EAGAIN)
            break;
    }
    return out;
}

// The 10 seconds cover the whole call, not each wait. On false, part of the bytes may already have
// been sent.
bool PtyPair::WriteAll(std::string_view bytes)
{
    std::size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_master >= 0 && done < bytes.size()) {
        const ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;
        // The line's buffer is full: wait for the reader, but not forever.
        pollfd pfd{m_master, POLLOUT, 0};
        if (poll(&pfd, 1, PtyRemainingMs(deadline)) <= 0 && PtyRemainingMs(deadline) == 0)
            return false;
    }
    return done == bytes.size();
}

bool PtyPair::WriteAll(const std::vector<std::uint8_t>& bytes)
{
    return WriteAll(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
