#pragma once
// CQtEventReceiver: the Qt side of CEventNotifier. A notification raised on the GUI thread
// runs the handler at once (Stop fires "Search completed" that way); one raised on another
// thread becomes a queued call on the context object's thread carrying the receiver's own
// copy of the payload, so nothing the notifying thread owns is touched after it returns.
// Queued calls for a context that has been destroyed are dropped by Qt.
//
// The notifying thread never waits for the GUI thread: a GUI thread that is itself waiting
// for that thread (Stop, closing) cannot deadlock with it.

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <functional>
#include <memory>
#include <utility>

#include "serversearch/threads/eventnotifier.h"

namespace NSServerSearch {

template <class Payload>
class CQtEventReceiver : public IEventReceiverT<Payload> {
public:
    using Handler = std::function<void(UINT message, EventParam wParam, EventParam lParam, Payload& payload)>;

    CQtEventReceiver(QObject* context, Handler handler)
        : m_context(context), m_thread(context->thread()), m_handler(std::make_shared<Handler>(std::move(handler)))
    {
    }

    void OnEventMessage(UINT message, EventParam wParam, EventParam lParam, Payload payload, DWORD) override
    {
        if (QThread::currentThread() == m_thread) {
            (*m_handler)(message, wParam, lParam, payload);
            return;
        }
        QMetaObject::invokeMethod(
            m_context,
            [handler = m_handler, message, wParam, lParam, payload = std::move(payload)]() mutable {
                (*handler)(message, wParam, lParam, payload);
            },
            Qt::QueuedConnection);
    }

private:
    QObject* m_context;
    QThread* m_thread;
    std::shared_ptr<Handler> m_handler;
};

}   // namespace NSServerSearch
