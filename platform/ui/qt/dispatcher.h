#pragma once
// GuiDispatcher: runs work on the GUI thread (the thread of the QApplication).
//
// Post queues a call from any thread and returns at once; the call runs in the GUI
// thread's event loop, in posting order. Send queues a call and waits until it has run,
// or until the caller's stop event is set: a call that has not started by then never runs,
// so it may refer to the caller's stack; a call already running is waited for. Send on the
// GUI thread itself runs the call at once.
//
// Without a QApplication nothing runs: Post and Send return false.
//
// Threads: any thread.

#include <functional>

class Event;

class GuiDispatcher {
public:
    // True when the call was queued.
    static bool Post(std::function<void()> call);
    // True when the call ran; false when the stop event ended the wait first (stop may be
    // null: wait until it ran) or there is no application.
    static bool Send(const std::function<void()>& call, Event* stop);
    static bool IsGuiThread();
};
