#pragma once
// Children of a test process that end with it, however it ends: a failed assertion, a
// sanitizer's abort, a fatal signal or CTest's kill.
//
// The child asks the kernel for `signal` when its parent goes (the parent-death signal,
// kept across exec), then compares its parent with the one that forked it, which closes the
// race of a parent that died before the request. The kernel sends that signal when the
// thread that forked ends, not the process: the fork is therefore made on the process's
// main thread, or on a thread of this module that lives as long as the process when the
// caller is another thread. A child forked without exec (a death test, a forked helper)
// has no such thread of its parent's: it calls from its own main thread, as its only thread
// is.

#include <sys/types.h>

#include <csignal>
#include <functional>

// Forks; in the child, runs `child` after the tie (it should exec or _exit, and may only make
// async-signal-safe calls). Returns the child's id, or -1 when fork failed.
pid_t ForkTiedChild(const std::function<void()>& child, int signal = SIGTERM);

// In a child just forked from `parent`: ends it with `signal` when `parent`'s forking thread
// ends. Returns false (the child should _exit) when the parent is already gone.
bool TieToParent(pid_t parent, int signal);
