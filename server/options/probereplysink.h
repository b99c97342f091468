#pragma once
// ProbeReplySink: the address search's own path for camera answers. While the options
// sheet is open the server's reply thread is stopped, so a probing driver's answer would
// be dropped; this sink takes the process's reply slot (replyhandover.h) for the time of
// one probe driver, picks out the answers for that driver's camera name and hands them to
// the driver on a thread of its own. Answers for other names go on to the sink that held
// the slot before (none while the sheet is open).
//
// Each Route names a generation; an answer carries the generation it was routed under,
// so an answer to an earlier driver that arrives late never reaches a later one (all of
// them share the camera's name).
//
// Threads: Route, Unroute and the destructor on the owner's thread; AddReply on
// connection workers (with the reply lock held; it only queues); the delivery callback on
// the sink's own thread, one answer at a time, never with the sink's lock held.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/wintypes.h"
#include "server/connections/replyhandover.h"

class ProbeReplySink final : public IReplySink {
public:
    // data: the answer followed by a zero byte that its length does not count.
    using Deliver = std::function<void(std::uint64_t generation, int replyKind, const BYTE* data, int length)>;

    explicit ProbeReplySink(Deliver deliver);
    // Unroutes and joins the thread; answers still queued are dropped.
    ~ProbeReplySink();
    ProbeReplySink(const ProbeReplySink&) = delete;
    ProbeReplySink& operator=(const ProbeReplySink&) = delete;

    // Takes the process's reply slot (once) and routes answers for `deviceName` under
    // `generation`.
    void Route(std::string deviceName, std::uint64_t generation);
    // Gives the slot back to the sink that held it before, when it still holds this one.
    void Unroute();

    void AddReply(std::string deviceName, int replyKind, std::vector<BYTE> data) override;

    // Answers delivered so far.
    std::size_t Delivered() const;

private:
    struct Answer {
        std::uint64_t generation = 0;
        int replyKind = 0;
        std::vector<BYTE> data;   // with the zero byte
    };

    void Run(std::stop_token stop);

    Deliver m_deliver;

    mutable std::mutex m_lock;   // guards everything below
    std::condition_variable_any m_wake;
    bool m_installed = false;
    IReplySink* m_previous = nullptr;
    bool m_routing = false;
    std::string m_name;
    std::uint64_t m_generation = 0;
    std::deque<Answer> m_queue;
    std::size_t m_delivered = 0;

    std::jthread m_thread;   // last: started after the members it uses
};
