#include "server/app/qt/runwithdisplay.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "server/app/headless.h"
#include "server/app/qt/displayloss.h"
#include "server/app/qt/qtserverui.h"
#include "server/app/qt/servericon.h"
#include "server/app/serverrun.h"
#include "server/options/qt/runoptionssheet.h"
#include "server/shared/serverlines.h"

int RunServerWithDisplay(int& argc, char** argv, ServerAppOptions options, int signalFd)
{
    // A display that cannot be reached must not end the server: Qt then falls back to
    // the offscreen platform and the server serves as it would headless.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland;offscreen");

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(ServerProgramIcon());

    QtServerUi ui;
    ui.SetOptionsSheet([](std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces) {
        return RunOptionsSheet(nullptr, cams, interfaces);
    });
    options.ui = &ui;
    CQVVeyraSrvDlg server(options);
    ui.SetServer(&server);
    switch (server.OnInitDialog()) {
    case CQVVeyraSrvDlg::StartResult::Running:
        break;
    case CQVVeyraSrvDlg::StartResult::AlreadyRunning:
    case CQVVeyraSrvDlg::StartResult::ComponentsMissing:
    case CQVVeyraSrvDlg::StartResult::LockFailed:
    case CQVVeyraSrvDlg::StartResult::ConfigUnreadable:
        return 1;
    case CQVVeyraSrvDlg::StartResult::Stopped:
        ReportServerStopped();
        return 0;
    }
    QObject::connect(&ui, &QtServerUi::CloseRequested, &app, &QCoreApplication::quit);

    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&server] { server.OnTimer(); });
    timer.start(static_cast<int>(kServerTimerMs));

    std::unique_ptr<QSocketNotifier> notifier;
    if (signalFd >= 0) {
        notifier = std::make_unique<QSocketNotifier>(signalFd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &app, [&app, signalFd] {
            TerminationSignals::Drain(signalFd);
            app.quit();
        });
    }

    // The display going away stops the server in the same order as SIGTERM; the toolkit,
    // which has lost its connection, is not touched on the way.
    const DisplayLossStop displayLoss([&ui, &server] {
        ServerLine("info", "the display is gone; the server stops");
        ui.ForgetDisplay();
        server.OnDestroy();
        ReportServerStopped();
    });

    ReportServerStarted(server);
    QApplication::exec();
    timer.stop();
    server.OnDestroy();
    ui.SetServer(nullptr);
    ReportServerStopped();
    return 0;
}
