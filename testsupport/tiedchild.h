#pragma once
// Children of a test process that end with it, however it ends: a failed assertion, a
// sanitizer's abort, a fatal signal or CTest's kill.
//
// The child asks the kernel for `signal` when its parent goes (the parent-death signal,
// kept across exec), then compares its parent with the one that forked it, which closes the
// race of a parent that died before the request. The kernel sends that signal when the
// thread that forked ends, not the process: the fork is therefore made on the process's
// main thread, or on a thread of this module that lives as long as the process when the
// caller is another thread. A child forked without exec (a death test, forked test code)
// that forks in turn from a thread of its own gets a fork thread of its own: the copy of
// its parent's has no thread behind it.
//
// A test may block or catch signals (a server under test blocks SIGTERM to read it from a
// descriptor); the child would inherit the mask, and a parent-death signal that stays
// blocked never ends it. Every tied child therefore starts with no signal blocked and the
// tie signal at its default action; one that is about to exec also gets every other signal
// back to its default, since exec keeps an ignored signal ignored.
//
// Most tests start their children through TiedProcess (testsupport/tiedprocess.h); these
// calls are the layer below it, for a child whose descriptors need arranging by hand.

#include <sys/types.h>

#include <csignal>
#include <functional>
#include <optional>

enum class TiedFork {
    ForExec,    // the child execs a program: every signal back to its default action
    TestCode,   // the child runs test code and _exits: its handlers stay, the tie signal's goes
};

// Forks; in the child, runs `child` after the tie (it should exec or _exit, and may only make
// async-signal-safe calls). Returns the child's id, or -1 when fork failed.
pid_t ForkTiedChild(const std::function<void()>& child, int signal = SIGTERM, TiedFork kind = TiedFork::ForExec);

// In a child just forked from `parent`: ends it with `signal` when `parent`'s forking thread
// ends. Returns false (the child should _exit) when the parent is already gone.
bool TieToParent(pid_t parent, int signal);

// Waits up to timeoutMs for the child `pid` to end and reaps it: its wait status, or none
// while it still runs (or when it is no child of this process).
std::optional<int> WaitForChild(pid_t pid, int timeoutMs);

// Ends the child `pid` in a bounded time and reaps it: sends `signal` (unless it is
// SIGKILL), gives it graceMs to end, then kills it. Its wait status, or none when it was no
// child of this process.
std::optional<int> EndChild(pid_t pid, int signal = SIGTERM, int graceMs = 5000);
