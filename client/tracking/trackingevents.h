#pragma once
// CTrackingEventPoster: the tracking engine's two window messages (1035 frame samples,
// 1036 information samples) as events queued to the GUI thread. PostTrackingMessage may
// be called from any thread (the readers'); the handlers run on the poster's thread, in
// posting order. The window that owns the engine owns the poster too: events still
// queued when the poster goes are dropped with it.

#include <QObject>

#include "client/tracking/trackengine.h"

class CTrackingEventPoster final : public QObject, public ITrackingPoster {
public:
    explicit CTrackingEventPoster(QObject* parent = nullptr) : QObject(parent) {}

    // The engine whose handlers the events call; set before samples flow.
    void SetEngine(CTrackingEngine* engine) { m_engine = engine; }

    void PostTrackingMessage(UINT message) override;

private:
    CTrackingEngine* m_engine = nullptr;
};
