#pragma once
// A pseudo-terminal pair standing in for a serial line. The code under test opens
// SlavePath() as its port; the test plays the peer on MasterFd(). Both ends are raw
// (no echo, no line editing, no CR/LF translation), so bytes pass unchanged.
// The pair keeps its own slave descriptor open, so the master never reads EIO while the
// port under test is closed and reopened.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class PtyPair {
public:
    PtyPair();   // a failure to open fails the test
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int MasterFd() const { return m_master; }
    int SlaveFd() const { return m_slave; }
    const std::string& SlavePath() const { return m_slavePath; }

    // Waits up to timeoutMs for the first byte, then returns everything already readable
    // without waiting again. Empty when nothing came.
    std::vector<std::uint8_t> ReadAvailable(int timeoutMs);
    // Reads until `count` bytes have come or timeoutMs has passed; returns what came.
    std::vector<std::uint8_t> ReadExactly(std::size_t count, int timeoutMs);
    // Writes every byte to the master end (the peer's side); false on an error.
    bool WriteAll(const std::vector<std::uint8_t>& bytes);
    bool WriteAll(std::string_view bytes);

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};
