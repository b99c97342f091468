#pragma once
// Serves a local channel endpoint (platform/ipc/localchannel.h) on the GUI thread: a socket
// notifier on its listening socket runs ServePending from the event loop, so the endpoint's
// handler runs on the GUI thread and may touch widgets.
//
// A peer gets kPeerDeadlineMs for its frame; the senders are processes of our own user,
// so a slow one holds the event loop at most that long.
//
// Threads: the GUI thread; the endpoint must outlive the notifier.

#include <QObject>

class LocalEndpoint;
class QSocketNotifier;

class LocalEndpointNotifier : public QObject {
public:
    LocalEndpointNotifier(LocalEndpoint& endpoint, QObject* parent = nullptr);

    // Messages handled since construction.
    int Handled() const { return m_handled; }

private:
    LocalEndpoint& m_endpoint;
    QSocketNotifier* m_notifier;
    int m_handled = 0;
};
