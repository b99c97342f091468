#pragma once
// The module-wide keeper of bind threads that their owner could not join.
//
// A bind object joins its worker thread when it dies, unless it dies on that very worker
// (the worker held the last reference): a thread cannot join itself and is never detached,
// so the thread is handed here. While the keeper holds a thread it holds one module lock,
// so DllCanUnloadNow answers S_FALSE until the thread has been joined; the module's unload
// answer joins the kept threads first (each is past its last call into the bind and ends
// at once), and so does every later hand-over.
//
// Slots: a bind object reserves one before it starts its thread and gives it back when it
// joins the thread itself; a handed-over thread keeps its slot until it is joined. Room is
// reserved with the slot, so a hand-over never allocates and never fails.
// Any thread may call every function.

#include <thread>

#include "platform/base/hresult.h"

// E_OUTOFMEMORY when no room can be reserved.
[[nodiscard]] HRESULT ReserveBindThreadSlot() noexcept;
void ReleaseBindThreadSlot() noexcept;

// Takes the caller's own thread over, with its slot.
void KeepBindThread(std::thread thread) noexcept;

// Joins every kept thread other than the caller's own; returns how many remain kept.
std::size_t JoinKeptBindThreads() noexcept;
