#pragma once
// CameraSimulator: Pelco-D and Pelco-P domes on pseudo-terminals, for tests, the
// benchmark and the demo. Each port is one pseudo-terminal standing for one RS-485 line;
// the server opens SlavePath(port) as its COM port, and any number of domes, each with its
// own address, may listen on a line. The simulator decodes what arrives (pelcodecoder.h)
// and records it; domes never answer.
//
// Knobs (Options, fixed at construction):
//   ports       number of lines (pseudo-terminals)
//   keepEvents  record decoded events and raw bytes (off for long benchmark runs, which
//               count through the listener instead)
//   listener    called on the reader thread for every decoded event, right after the
//               read that completed its frame; it must return quickly
//
// Threads: one reader thread of its own watches every line; the destructor stops and joins
// it. The accessors may be called from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/camsim/pelcodecoder.h"

class CameraSimulator {
public:
    using Listener = std::function<void(const CamEvent&)>;

    struct Options {
        int ports = 1;
        bool keepEvents = true;
        Listener listener;
    };

    // Opens the pseudo-terminals and starts reading. Throws std::system_error when one
    // cannot be made.
    CameraSimulator();
    explicit CameraSimulator(Options options);
    ~CameraSimulator();
    CameraSimulator(const CameraSimulator&) = delete;
    CameraSimulator& operator=(const CameraSimulator&) = delete;

    int PortCount() const;
    // The path the server opens for `port` (0-based), /dev/pts/N.
    const std::string& SlavePath(int port = 0) const;

    // The events so far, oldest first (empty unless keepEvents).
    std::vector<CamEvent> Events() const;
    std::size_t EventCount() const;
    // Every byte that came on a port, in order (empty unless keepEvents).
    std::vector<std::uint8_t> Received(int port = 0) const;
    // Bytes skipped on all ports because they started no valid frame.
    std::size_t SkippedBytes() const;
    // Forgets the events and bytes recorded so far.
    void Clear();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
