#pragma once
// Serial ports on termios. A port is opened for exclusive use (TIOCEXCL for other
// openers of the tty and an flock, which also holds against processes with the right to
// override TIOCEXCL), set to a raw 8N1 line, and read and written without blocking: every
// wait polls the device together with an optional stop event and ends at the port's
// time-outs, so no caller ever waits longer than it asked for or after a stop request.
//
// One thread uses a port at a time; the object itself is not locked.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/wintypes.h"

class Event;

// Time-outs in the manner of the system's COM ports. All in milliseconds; 0 means "not
// used". A read of n bytes ends at readTotalConstant + n × readTotalPerByte after it
// began, or when readInterval passes between two bytes once the first has arrived. A
// write of n bytes ends at writeTotalConstant + n × writeTotalPerByte. When every part of
// a direction is 0 that direction waits without limit (only a stop request ends it).
struct SerialTimeouts {
    std::int64_t readInterval = 0;
    std::int64_t readTotalConstant = 0;
    std::int64_t readTotalPerByte = 0;
    std::int64_t writeTotalConstant = 0;
    std::int64_t writeTotalPerByte = 0;
};

enum class SerialIo {
    Ok,        // every byte was transferred
    Timeout,   // the time-out passed first; the bytes moved so far are reported
    Stopped,   // the stop event was set
    Error,     // the device failed or hung up, or the port is not open
};

// How long `count` characters of `characterBits` bits each (start, data, parity and stop
// bits) take on a line at `baudRate`, rounded up to the nanosecond; 2 ms when the rate is
// not known (0 or less), so a wait for them is looked at again soon.
std::chrono::nanoseconds SerialCharactersTime(int count, int baudRate, int characterBits);

inline constexpr int kMinBaudRate = 1;
inline constexpr int kMaxBaudRate = 4000000;

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens an existing terminal device for reading and writing, for this object alone.
    // Returns 0, or the errno of the failure (EBUSY when another opener holds it, ENOTTY
    // when the path is not a terminal). An open port is closed first.
    [[nodiscard]] int Open(const std::string& devicePath);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }

    // Raw line: the given baud rate (any rate in kMinBaudRate..kMaxBaudRate), 8 data
    // bits, no parity, one stop bit, receiver on, modem lines ignored, no hardware or
    // XON/XOFF flow control, no character translation. False for a rate outside the
    // range (nothing is changed) or when the device refuses the settings.
    bool SetLine(int baudRate);
    static bool IsValidBaudRate(int baudRate) { return baudRate >= kMinBaudRate && baudRate <= kMaxBaudRate; }

    // Modem control lines; false where the device has none (a pseudo-terminal).
    bool SetDtr(bool on);
    bool SetRts(bool on);

    // Discards what is buffered in the chosen directions.
    bool Purge(bool receive, bool transmit);

    void SetTimeouts(const SerialTimeouts& timeouts) { m_timeouts = timeouts; }
    const SerialTimeouts& GetTimeouts() const { return m_timeouts; }

    // Writes all n bytes: at once what the device takes, then, only while its output queue
    // is full, waiting for room. limitMs (>= 0) caps the wait below the write time-outs.
    // *written (optional) gets the number of bytes that went out.
    [[nodiscard]] SerialIo Write(const BYTE* data, std::size_t n, Event* stop, std::int64_t limitMs = -1,
                   std::size_t* written = nullptr);

    // Waits until every byte written has left the device's output queue (tcdrain), at most
    // limitMs and only while `stop` (optional) is not set: Ok once drained, Timeout or
    // Stopped otherwise. The next purge then cannot cut the tail of a long frame. While
    // characters are queued it waits as long as they take on the line at its rate and
    // character size, then looks again.
    [[nodiscard]] SerialIo Drain(Event* stop, std::int64_t limitMs);

    // Reads exactly n bytes within the read time-outs; limitMs (>= 0) caps the wait below
    // them. *got (optional) gets the number of bytes that arrived, also when the read
    // ends early.
    [[nodiscard]] SerialIo Read(BYTE* buffer, std::size_t n, Event* stop, std::size_t* got = nullptr,
                                std::int64_t limitMs = -1);

private:
    // Takes the line's rate and bits per character (start, data, parity, stop) from the
    // device, for the drain's wait.
    void ReadLineTiming();

    int m_fd = -1;
    SerialTimeouts m_timeouts;
    int m_baudRate = 0;        // 0: not known
    int m_characterBits = 10;
};
