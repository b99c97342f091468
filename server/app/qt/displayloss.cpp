#include "server/app/qt/displayloss.h"

#include <QGuiApplication>
#include <QThread>
#include <QtGlobal>
#include <xcb/xcb.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace {

// Set and cleared on the GUI thread, read there only.
std::function<void()> g_stop;
// Messages come from any thread.
std::atomic<QtMessageHandler> g_previous{nullptr};
std::atomic<bool> g_stopping{false};

void OnMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (const QtMessageHandler previous = g_previous.load())
        previous(type, context, message);
    else
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    if (QCoreApplication::instance() == nullptr || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    if (!g_stop || !ToolkitDisplayLost() || g_stopping.exchange(true))
        return;
    g_stop();
    std::fflush(stdout);
    std::fflush(stderr);
    // What the toolkit would do next (exit) runs destructors of a toolkit without its
    // display; the stop is done, so the process ends here.
    ::_exit(0);
}

}   // namespace

bool ToolkitDisplayLost()
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (application == nullptr)
        return false;
    auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr && x11->connection() != nullptr && xcb_connection_has_error(x11->connection()) != 0;
}

DisplayLossStop::DisplayLossStop(std::function<void()> stop)
{
    g_stop = std::move(stop);
    g_stopping = false;
    g_previous = qInstallMessageHandler(&OnMessage);
}

DisplayLossStop::~DisplayLossStop()
{
    qInstallMessageHandler(g_previous.exchange(nullptr));
    g_stop = nullptr;
}
