/*
 * Hands callables to the thread that owns the application object. Post wraps one in a queued Qt
 * call; Send builds on Post, then blocks until the callable has returned or the caller gives up. A
 * stage kept under a lock settles the race between a caller leaving and the GUI thread starting.
 */
#include "platform/ui/qt/dispatcher.h"

#include <QCoreApplication>
#include <QThread>
#include <array>
#include <memory>
#include <mutex>

#include "platform/sync/event.h"
#include "platform/sync/wait.h"

bool GuiDispatcher::IsGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

bool GuiDispatcher::Post(std::function<void()> call)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || !call)
        return false;
    return QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

namespace {

// What a queued Send shares with its caller. The caller may leave on its stop event; the
// call then must not start, so both sides decide under the lock.
struct SendState {
    enum class Stage { Queued, Running, Done, Abandoned };
    std::mutex lock;
    Stage stage = Stage::Queued;
    Event done{true, false};
};

}   // namespace

bool GuiDispatcher::Send(const std::function<void()>& call, Event* stop)
{
    if (QCoreApplication::instance() == nullptr || !call)
        return false;
    // Queuing here would deadlock: the thread would wait for an event loop it is itself holding
    // up.
    if (IsGuiThread()) {
        call();
        return true;
    }
    // Shared ownership, because an abandoned entry stays queued and reads the stage after Send has
    // returned. The callable is held only by pointer, which is not touched once the stage is
    // Abandoned.
    auto state = std::make_shared<SendState>();
    const std::function<void()>* callPtr = &call;
    const bool queued = Post([state, callPtr] {
        {
            std::lock_guard guard(state->lock);
            if (state->stage == SendState::Stage::Abandoned)
                return;
            state->stage = SendState::Stage::Running;
        }
        (*callPtr)();
        {
            std::lock_guard guard(state->lock);
            state->stage = SendState::Stage::Done;
        }
        state->done.Set();
    });
    if (!queued)
        return false;
    std::array<WaitItem, 2> items{};
    std::size_t count = 0;
    // The stop event goes first, so index 0 means stop only when one was given; otherwise index 0
    // is the done event.
    if (stop != nullptr)
        items[count++] = WaitItem::ForEvent(*stop);
    items[count++] = WaitItem::ForEvent(state->done);
    const int fired = WaitAny(std::span(items.data(), count), -1);
    if (stop != nullptr && fired == 0) {
        std::lock_guard guard(state->lock);
        if (state->stage == SendState::Stage::Queued) {
            state->stage = SendState::Stage::Abandoned;
            return false;
        }
    }
    // Running or done: the call uses the caller's objects until it returns.
    state->done.Wait(-1);
    return true;
}
