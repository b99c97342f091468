#pragma once
// The pause of a client's reading while a line holds more kept requests (stops and
// recordings, kindmask.h) for one of its targets than kKeptBytesCap.
//
// A line never drops such a request to stay within the bound: it queues it and closes
// its LineRoom. The connection notes the room for the thread that queued (the client's
// worker, which reads all of that client's frames), and that worker, once it has let go
// of the camera, waits until the line has room again before it reads on. The client is
// held back by TCP meanwhile; its other cameras wait too, which is the price of one
// reader per client.
//
// Threads: a LineRoom is shared by its line (which opens and closes it under its own
// lock) and the waiting workers, who keep it alive through their note. The notes are per
// thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sync/event.h"

class LineRoom {
public:
    // Set while every target of the line is within its bound.
    bool HasRoom() const { return m_room.IsSet(); }
    void Open() { m_room.Set(); }
    void Close() { m_room.Reset(); }
    Event& RoomEvent() { return m_room; }

private:
    Event m_room{true, true};
};

// Called by a connection after it queued past the bound: the calling thread's next
// WaitForLineRoom waits for this room.
void NoteLineBacklog(std::shared_ptr<LineRoom> room);

using LineBacklog = std::vector<std::shared_ptr<LineRoom>>;

// Whether this thread noted a room since it last took its notes.
bool LineBacklogNoted();

// The rooms this thread noted, which it forgets.
LineBacklog TakeLineBacklog();

// Waits until every room of `rooms` has room. False when `stop` was set first or limitMs
// (real time; -1 = no limit) passed.
bool WaitForRoom(const LineBacklog& rooms, Event& stop, std::int64_t limitMs);

// TakeLineBacklog and WaitForRoom in one.
bool WaitForLineRoom(Event& stop, std::int64_t limitMs);
