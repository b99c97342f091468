#pragma once
// Kind masks: the int every driver passes with each request it queues on a connection,
// and the bound on every connection's queue. The rules, for every driver family:
//
// Replacement. A new request deletes every request still waiting in the queue whose mask
// holds all of the new mask's bits ((queued & new) == new), and on serial lines only
// where the RS-485 address is the same too. A request the worker has already taken is
// not affected. Mask 0 replaces nothing and is never replaced.
//
// Shared masks. 1 pan, 2 tilt, 3 both axes, 4 zoom, 8 presets: a movement replaces the
// stale copy of its own kind, and a move of both axes also replaces a waiting single-axis
// move.
//
// Driver-private masks. KindPrivate(0), KindPrivate(1), ... are bits no shared mask uses.
// Each driver numbers its own from 0 (another driver's connection never sees them, except
// on a shared serial line, where the address keeps cameras apart). Give one to every kind
// of request that must not pile up but is no movement of a shared kind: an absolute
// position, a position query, centring on a point, the extra copies of a stop. A newer
// request of that kind then replaces the waiting one, and nothing else does. A request
// made of several frames (pan position, then tilt position) gives each frame its own.
// Keep mask 0 for what must all go out, each copy in turn (a sequence of menu steps).
//
// Stops. OR kKindStop into the mask of every request that ends a movement (each copy of
// a pan, tilt, zoom, focus or iris stop). The flag takes no part in replacement: a stop
// with kKindPan | kKindStop replaces a waiting pan move as kKindPan would, and a newer
// pan move replaces it. A stop's further copy carries a private mask as well, so no later
// move can replace it and the stop always reaches the camera, and repeated stops never
// pile up.
//
// Stores. Give kKindStore, alone, to every request that makes the camera remember
// something: a preset stored, a position named. A store replaces nothing by its mask and
// is never replaced by one, and no later request replaces what waits before it (on a
// serial line: before a store for the same address). "Go to 4, store 5, go to 6"
// therefore leaves all three in that order: preset 5 is stored where preset 4 put the
// camera, and the go-to 6 goes out after it. Go-tos queued after the last store still
// replace each other. Two things keep a flood of stores (a held key) short: a store
// identical to a waiting store of the same camera deletes that one (the camera ends with
// the later store anyway), and at most kPresetStoreCap stores of one camera wait, the
// oldest dropped beyond that, counted and traced.
//
// Recorded positions. Give kKindRecordedStore to a pattern or template step: a store as
// above, never replaced by an identical one and never dropped by the bound of stores, so
// every step goes out, each after the move that leads to it.
//
// Bound. A connection keeps at most kConnectionQueueCap requests waiting. Beyond that the
// oldest waiting request that is neither a stop nor a store is dropped (a store only when
// nothing else is left to drop), counted in the worker's statistics and traced once per
// burst (until the queue has drained). When the new request is a preset store, its own
// camera's requests make the room first, so no other camera loses a request to one
// camera's stores. Stops are never dropped; with the replacement above only a handful can
// wait at once.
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

// Marks a stop: never dropped by the queue's bound; no part of the replacement rule.
inline constexpr int kKindStop = 0x40000000;

// Requests that may wait in one connection's queue.
inline constexpr std::size_t kConnectionQueueCap = 64;

// Marks a store: replaces nothing, is never replaced, and shields what waits before it.
inline constexpr int kKindStore = 0x20000000;

// The mask the replacement rule compares; 0 for a store.
constexpr int ReplacementMask(int kindMask)
{
    return (kindMask & kKindStore) != 0 ? 0 : kindMask & ~kKindStop;
}

// Marks a store of a recorded position (a pattern or template step).
inline constexpr int kKindRecordedStore = kKindStore | 0x10000000;

// Preset stores of one target (camera) that may wait in one connection's queue.
inline constexpr std::size_t kPresetStoreCap = 32;

constexpr bool IsStoreKind(int kindMask)
{
    return (kindMask & kKindStore) != 0;
}

// A store that is no recorded position.
constexpr bool IsPresetStoreKind(int kindMask)
{
    return IsStoreKind(kindMask) && (kindMask & (kKindRecordedStore & ~kKindStore)) == 0;
}

constexpr bool IsStopKind(int kindMask)
{
    return (kindMask & kKindStop) != 0;
}
