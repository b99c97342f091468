#pragma once
// Kind masks: the int every driver passes with each request it queues on a connection,
// and the bounds of the queues. How a line serves its cameras (linequeue.h), for every
// driver family:
//
// Targets. A request belongs to a target: on a shared serial line (a COM port, the hub)
// the camera's RS-485 address, on every other connection the connection's one camera.
// Each target has a queue of its own, and the line's worker serves the targets in turn,
// one exchange each, so a camera's request waits behind at most one exchange of every
// other camera, whatever those cameras queue. Everything below happens inside one
// target's queue: no rule and no bound ever reaches another camera's requests.
//
// Replacement. A new request deletes every request still waiting in its target's queue
// whose mask holds all of the new mask's bits ((queued & new) == new). A request the
// worker has already taken is not affected. Mask 0 replaces nothing and is never replaced.
//
// Shared masks. 1 pan, 2 tilt, 3 both axes, 4 zoom, 8 presets: a movement replaces the
// stale copy of its own kind, and a move of both axes also replaces a waiting single-axis
// move.
//
// Driver-private masks. KindPrivate(0), KindPrivate(1), ... are bits no shared mask uses.
// Each driver numbers its own from 0 (another driver's requests never share its target).
// Give one to every kind of request that must not pile up but is no movement of a shared
// kind: an absolute position, a position query, centring on a point, the extra copies of
// a stop. A newer request of that kind then replaces the waiting one, and nothing else
// does. A request made of several frames (pan position, then tilt position) gives each
// frame its own. Keep mask 0 for what must all go out, each copy in turn (a sequence of
// menu steps, the frames of a template step).
//
// Stops. OR kKindStop into the mask of every request that ends a movement (each copy of
// a pan, tilt, zoom, focus or iris stop). The flag takes no part in replacement: a stop
// with kKindPan | kKindStop replaces a waiting pan move as kKindPan would, and a newer
// pan move replaces it. A stop's further copy carries a private mask as well, so no later
// move can replace it and the stop always reaches the camera, and repeated stops never
// pile up. When the line is opened anew after a failure, waiting stops are kept and go
// out before anything else: a lost stop leaves a dome moving.
//
// Stores. Give kKindStore, alone, to every request that makes the camera remember
// something: a preset stored, a position named. A store replaces nothing by its mask and
// is never replaced by one, and no later request replaces what waits before it. "Go to
// 4, store 5, go to 6" therefore leaves all three in that order: preset 5 is stored where
// preset 4 put the camera, and the go-to 6 goes out after it. Go-tos queued after the
// last store still replace each other. A store identical to a waiting store of the same
// camera deletes that one (the camera ends with the later store anyway). A store made of
// two requests (delete, then add; begin and end of a script) is queued as one unit
// (CHTTPConnection::RequestUnit): replaced, counted, dropped and sent whole.
//
// Recordings. Give kKindRecording to every request that belongs to a recording and is no
// store: LiLin2's go-to before a template step. kKindRecordedStore, a store and a
// recording, marks a pattern or template step. Requests of mask 0 count as recordings
// too. A recording is never replaced, never replaced by an identical one, and never
// dropped by the bound below: every step goes out, each after the move that leads to it.
// When the line is opened anew after a failure, a waiting recording is dropped whole, and
// traced: what went out before the failure is not on the camera as one recording anyway.
//
// Bounds. At most kTargetQueueCap requests of one target that are neither stops nor
// recordings wait; beyond that the oldest of them is dropped (a preset store only when
// nothing else is left), counted in the worker's statistics and traced once per burst
// (until the queue has drained). Stops and recordings are kept whole under a memory bound
// of their own, kKeptBytesCap per target; past it the request is still queued, but the
// client whose frame queued it pauses its reading until the line has room again
// (linebacklog.h), which holds that client's other cameras too.
//
// Silence. After an exchange that got no answer, the target's other waiting queries are
// answered "no answer" at once (they would time out too), and no query is sent to it
// until its back-off has passed; commands still go out once each (linequeue.h).
//
// Example, a driver whose stop goes out twice and whose position query must not pile up:
//
//     inline constexpr int kKindPanStopCopy = KindPrivate(0);
//     inline constexpr int kKindPositionQuery = KindPrivate(1);
//     Send(stop, kKindPan | kKindStop);
//     Send(stop, kKindPanStopCopy | kKindStop);
//     Send(query, kKindPositionQuery);

#include <cstddef>

inline constexpr int kKindNone = 0;
inline constexpr int kKindPan = 1;
inline constexpr int kKindTilt = 2;
inline constexpr int kKindPanTilt = 3;
inline constexpr int kKindZoom = 4;
inline constexpr int kKindPreset = 8;

// Driver-private mask n (0..20).
constexpr int KindPrivate(int n)
{
    return 0x100 << n;
}

// Marks a stop: never dropped by the count bound, kept when the line is opened anew; no
// part of the replacement rule.
inline constexpr int kKindStop = 0x40000000;

// Marks a store: replaces nothing, is never replaced, and shields what waits before it.
inline constexpr int kKindStore = 0x20000000;

// Marks a request of a recording: replaces nothing, is never replaced nor dropped by the
// count bound.
inline constexpr int kKindRecording = 0x10000000;

// A pattern or template step: a store and a recording.
inline constexpr int kKindRecordedStore = kKindStore | kKindRecording;

// Requests of one target, other than stops and recordings, that may wait at once.
inline constexpr std::size_t kTargetQueueCap = 64;

// Memory that a target's waiting stops and recordings may take before the reading of
// the client that queues more pauses: far more than a template of a few hundred steps.
inline constexpr std::size_t kKeptBytesCap = 256 * 1024;

// The mask the replacement rule compares; 0 for a store or a recording.
constexpr int ReplacementMask(int kindMask)
{
    return (kindMask & (kKindStore | kKindRecording)) != 0 ? 0 : kindMask & ~kKindStop;
}

constexpr bool IsStoreKind(int kindMask)
{
    return (kindMask & kKindStore) != 0;
}

constexpr bool IsStopKind(int kindMask)
{
    return (kindMask & kKindStop) != 0;
}

// A request of a recording: marked as one, or of mask 0.
constexpr bool IsRecordingKind(int kindMask)
{
    return kindMask == 0 || (kindMask & kKindRecording) != 0;
}

// A store that is no recorded position: an identical newer one replaces it.
constexpr bool IsPresetStoreKind(int kindMask)
{
    return IsStoreKind(kindMask) && (kindMask & kKindRecording) == 0;
}

// Kept whole: never dropped by the count bound.
constexpr bool IsKeptKind(int kindMask)
{
    return IsStopKind(kindMask) || IsRecordingKind(kindMask);
}
