/*
 * Queues a message number to the poster's thread, where the engine pointer is read at delivery;
 * with no engine or an unknown number nothing happens.
 */
#include "client/tracking/trackingevents.h"

#include <QMetaObject>

void CTrackingEventPoster::PostTrackingMessage(UINT message)
{
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            if (!m_engine)
                return;
            if (message == kMsgProcessRects)
                m_engine->OnProcessRects();
            else if (message == kMsgProcessSelfGuideSamples)
                m_engine->OnProcessSelfGuideSamples();
        },
        Qt::QueuedConnection);
}
