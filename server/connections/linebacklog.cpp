/*
 * Keeps a per-thread list of the line rooms that thread has to wait for, and waits for them one
 * after another. Taking the list empties it, so a wait that fails or is stopped doesn't leave its
 * rooms for the next one.
 */
#include "server/connections/linebacklog.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "platform/sync/wait.h"

namespace {

thread_local std::vector<std::shared_ptr<LineRoom>> t_noted;

}   // namespace

void NoteLineBacklog(std::shared_ptr<LineRoom> room)
{
    if (room == nullptr)
        return;
    if (std::find(t_noted.begin(), t_noted.end(), room) == t_noted.end())
        t_noted.push_back(std::move(room));
}

bool LineBacklogNoted()
{
    return !t_noted.empty();
}

LineBacklog TakeLineBacklog()
{
    return std::exchange(t_noted, {});
}

bool WaitForLineRoom(Event& stop, std::int64_t limitMs)
{
    return WaitForRoom(TakeLineBacklog(), stop, limitMs);
}

bool WaitForRoom(const LineBacklog& rooms, Event& stop, std::int64_t limitMs)
{
    using SteadyClock = std::chrono::steady_clock;
    // One deadline serves all rooms: with a limit of 500 ms, 300 spent on the first leave 200 for
    // the rest.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(limitMs < 0 ? 0 : limitMs);
    for (const std::shared_ptr<LineRoom>& room : rooms) {
        if (room->HasRoom())
            continue;
        std::int64_t left = -1;
        if (limitMs >= 0) {
            // Rounded up, so a remaining fraction of a millisecond still counts as 1, not as
            // expired.
            left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
            if (left <= 0)
                return false;
        }
        const WaitItem items[] = {WaitItem::ForEvent(stop), WaitItem::ForEvent(room->RoomEvent())};
        if (WaitAny(items, left) != 1)
            return false;
    }
    return true;
}
