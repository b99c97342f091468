/*
 * Ties a Qt read notifier on the endpoint's descriptor to ServePending and adds up the counts it
 * returns; the notifier is a child object, deleted with its owner.
 */
#include "platform/ui/qt/endpointnotifier.h"

#include <QSocketNotifier>

#include "platform/ipc/localchannel.h"

LocalEndpointNotifier::LocalEndpointNotifier(LocalEndpoint& endpoint, QObject* parent)
    : QObject(parent), m_endpoint(endpoint), m_notifier(new QSocketNotifier(endpoint.Fd(), QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { m_handled += m_endpoint.ServePending(); });
}
