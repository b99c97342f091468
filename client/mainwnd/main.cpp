// QVVeyra: the operator client. The window is created modeless and its loop runs until it
// closes; a failed start-up runs no loop and ends non-zero. SIGTERM and SIGINT close the
// window as a forwarded "x" does, so the settings and the window position are saved.
//
// A command line with forwarded commands (-run, -select, -stop, -exit, -veskon, -veskoff,
// with -id) starts no window: the text goes to the running clients of this user, and the
// status says whether one took it (0) or none did (1).
//
//   QVVeyra [-minimized] [-config <file>] [-id <identifier>] [-x <x>] [-y <y>]
//   QVVeyra [-id <identifier>] -run <program> | -select <label> | -stop | -exit | ...
//   QVVeyra -Regserver | -Unregserver | -Unregister    (also "/", any case, "PerUser" forms)
//   QVVeyra -h | --help
//
// A start without a display it can open ends with one line and status 1; an unknown option
// is named on stderr and the start goes on.
//
// The automation object QVVeyra.Application serves controllers of this user (qvveyractl)
// over the automation link; while one is connected, closing the window hides it.

#include <QApplication>
#include <QGuiApplication>
#include <qguiapplication_platform.h>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <sys/signalfd.h>
#include <unistd.h>

#include "client/app/automationlink.h"
#include "client/app/commandline.h"
#include "client/app/crashsetup.h"
#include "client/app/displaycheck.h"
#include "client/actions/mainwndactions.h"
#include "client/app/instancelink.h"
#include "client/bindings/keysearch.h"
#include "client/devices/mainwnddevices.h"
#include "client/hostlink/hostlink.h"
#include "client/hostlink/pointing.h"
#include "client/hostkeys/mainwndhostkeys.h"
#include "client/input/mainwndinput.h"
#include "client/mainwnd/forms/mainwndforms.h"
#include "client/mainwnd/mainwndresources.h"
#include "client/mainwnd/tolvaneclidlg.h"
#include "client/pad/mainwndpad.h"
#include "client/presets/mainwndprograms.h"
#include "client/settings/options/optionssheet.h"
#include "client/tracking/calibration/mainwndcalibration.h"
#include "client/tracking/control/mainwndtracking.h"
#include "client/tracking/control/snaptowindow.h"
#include "client/tracking/setup/mainwndtrackingsetup.h"
#include "configuration/localize/localizeex.h"
#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/com/activation.h"
#include "platform/ui/qt/trayicon.h"
#include "platform/x11/x11connection.h"
#include "transport/qvdc/hostactivator.h"


namespace {

// A host camera window of another program as the snapping sees it.
class CForeignSnapTarget final : public ISnapTarget {
public:
    CForeignSnapTarget(const IForeignWindows& windows, ForeignWindowId window) : m_windows(windows), m_window(window) {}
    bool Exists() const override { return m_window != 0 && m_windows.Exists(m_window); }
    QRect ClientRect() const override { return m_windows.ClientRect(m_window); }

private:
    const IForeignWindows& m_windows;
    ForeignWindowId m_window;
};

}  // namespace

int main(int argc, char** argv)
{
    (void)InstallClientCrashHandler(ProgramFolder());
    const std::vector<std::string> args = ClientArguments(argc, argv);
    if (WantsHelp(args)) {
        std::fputs(ClientUsageText(), stdout);
        return 0;
    }
    for (const std::string& unknown : UnknownOptions(args))
        std::fprintf(stderr, "QVVeyra: unknown option \"%s\" ignored\n", unknown.c_str());
    if (const std::string forwarded = BuildForwardedText(args); !forwarded.empty()) {
        std::signal(SIGPIPE, SIG_IGN);
        return ForwardToInstances(forwarded) > 0 ? 0 : 1;
    }
    const SStartupOptions startup = ReadStartupOptions(args);

    (void)CLocalizeEx::LocalizeModule(MainWndResources());
    const std::string programPath = ProgramFolder() + "/" + ProgramName();
    if (const std::optional<int> registered = RunRegistrationSwitch(args, programPath))
        return *registered;
    // Without a display the toolkit would abort, which is no crash: say so and end.
    if (const std::optional<std::string> problem = DisplayProblem(args)) {
        std::fprintf(stderr, "QVVeyra: needs a display: %s\n", problem->c_str());
        return 1;
    }
    if (!EnsureAutomationRegistered(programPath))
        std::fprintf(stderr, "QVVeyra: the automation class cannot be registered\n");

    // Blocked before any thread exists, so the signals are only taken from the descriptor.
    sigset_t termination;
    sigemptyset(&termination);
    sigaddset(&termination, SIGTERM);
    sigaddset(&termination, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &termination, nullptr);
    const int signalFd = ::signalfd(-1, &termination, SFD_CLOEXEC | SFD_NONBLOCK);
    std::signal(SIGPIPE, SIG_IGN);

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The toolkit cannot go on without its X server: the client ends at once, without a
    // crash report, except in the toolkit's close of its connection at the very end.
    if (auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>())
        WatchToolkitDisplay(x11->display(), "QVVeyra");
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Classes served by a host system's server, reached through the transport.
    qvdc::InstallHostServerActivator();
    // The key dialog's search for the host system's keys.
    PlugHostKeySearch();

    int code = 0;
    {
        // Outlives the window, whose shutdown ends it through the hook.
        std::unique_ptr<CInstanceLink> link;
        // The tray icon outlives the window and its forms.
        CQtTrayIcon tray;
        SMainWndEnvironment environment;
        environment.tray = &tray;
        CTolvaneCliDlg window(environment);
        CMainWndDevices devices(window, SystemClock::Instance());
        // Keys, wheel, hot keys and the key-held moves; then programs and the operator's
        // preset, number and position dialogs.
        CMainWndActions actions(window, devices);
        // Joystick, mouse buttons, the key server and the host keys on timers 9, 3 and 4.
        CMainWndHostKeys hostKeys(window);
        std::unique_ptr<CMainWndInput> input = PlugInput(window, devices, actions);
        input->SetHostKeyReaders([&hostKeys](std::size_t index) -> IHostKeyReader* { return hostKeys.Reader(index); });
        CMainWndPrograms programs(window, devices, actions, SystemClock::Instance());
        // The pad control in the window's pad host; the running program's red frame on it.
        CMainWndPad pad(window, devices, SystemClock::Instance());
        programs.setPadFrame = [&pad](int frame, int sweep) { pad.SetFrameState(frame, sweep); };
        // The forms, the context menu, the tray and the mouse gestures.
        CMainWndForms forms(window, devices, actions, programs, SystemClock::Instance());
        // Automatic tracking with its monitor, its settings sheets and the calibration wizard.
        CRotatorTrackingPad trackingPad(pad.Rotator());
        STrackingPlugOptions trackingOptions;
        trackingOptions.pad = &trackingPad;
        std::unique_ptr<CMainWndTracking> tracking = PlugTracking(window, devices, actions, trackingOptions);
        window.Hooks().Command = [&tracking](UINT id, int entry) { return tracking->OnMenuCommand(id, entry); };
        std::unique_ptr<CMainWndTrackingSetup> trackingSetup = PlugTrackingSetup(window, devices, *tracking);
        std::unique_ptr<CMainWndCalibration> calibration = PlugCalibration(window, devices, tracking.get());
        // The host video system's windows: direction control, pointing and the cover.
        SHostLinkEnvironment hostEnvironment;
        hostEnvironment.pointing = HandlePointingRecord;
        hostEnvironment.wheel = [&actions](bool down) { actions.Dispatcher().OnWheelMove(down); };
        hostEnvironment.showOnTop = [&window] { CallHook(window.Hooks().ShowLayeredOnTop); };
        hostEnvironment.fadeToBottom = [&window] { CallHook(window.Hooks().FadeToBottom); };
        hostEnvironment.calibrationOpen = [&calibration] { return calibration->Step() != nullptr; };
        std::unique_ptr<CHostLink> hostLink;
        // After pointing, the window is placed at the host camera window's lower right.
        hostEnvironment.pointed = [&tracking, &hostLink](ForeignWindowId id) {
            CForeignSnapTarget target(hostLink->Windows(), id);
            tracking->SnapToWindow(&target);
        };
        hostLink = PlugHostLink(window, devices.Control(), hostEnvironment);
        input->pointingSteers = PointingSteersOf(*hostLink);
        window.SetStartupOptions(startup);
        SForwardedTargets targets;
        targets.selectDevice = [&devices](const std::string& label) {
            const int index = devices.Control().FindDeviceByLabel(label);
            if (index < 0)
                return false;
            devices.Control().SelectDevice(index);
            return true;
        };
        targets.runProgram = [&programs](const std::string& name) { return programs.RunProgramByName(name); };
        targets.stopProgram = [&window] { CallHook(window.Hooks().StopProgram); };
        // A stop asked from outside the window (a signal, a forwarded exit, a controller's
        // exit) may come inside a modal dialog's loop, whose callers still use what the
        // window's close removes (the socket of a server reply that asked for a password,
        // for one). Every loop ends first; the window closes once the main loop returned.
        bool stopRequested = false;
        const auto requestStop = [&stopRequested] {
            stopRequested = true;
            QCoreApplication::exit(0);
        };
        targets.close = requestStop;
        targets.trackingOn = [&window] { return window.State().tracking; };
        targets.setTracking = [&window](bool on) {
            window.State().tracking = on;
            CallHook(on ? window.Hooks().ResumeTracking : window.Hooks().DisableTracking);
        };
        window.Hooks().StartInstanceLink = [&link, targets, id = startup.id] {
            std::string error;
            link = CInstanceLink::Start(
                [targets, id](const std::string& text) { ApplyForwardedText(text, id, targets); }, &error, id);
            if (!link)
                std::fprintf(stderr, "QVVeyra: forwarded commands cannot be received: %s\n", error.c_str());
        };
        window.Hooks().StopInstanceLink = [&link] { link.reset(); };

        // One automation object per controller connection, bound to the window while it lives.
        SAutomationTargets automation;
        automation.runProgram = targets.runProgram;
        automation.stopProgram = targets.stopProgram;
        automation.selectDevice = targets.selectDevice;
        // Several controllers may hold objects at once: the window stays bound while any lives.
        auto liveObjects = std::make_shared<int>(0);
        automation.bindWindow = [&window, liveObjects](void* object) {
            *liveObjects += object ? 1 : -1;
            if (object)
                window.SetAutomationObject(object);
            else if (*liveObjects == 0)
                window.SetAutomationObject(nullptr);
        };
        automation.closeAfterExit = [&window, requestStop] {
            QMetaObject::invokeMethod(&window, requestStop, Qt::QueuedConnection);
        };
        std::string automationError;
        std::unique_ptr<CAutomationLink> automationLink =
            CAutomationLink::Start([automation] { return CreateTolvaneCliAutomation(automation); }, &automationError);
        if (!automationLink)
            std::fprintf(stderr, "QVVeyra: automation controllers cannot connect: %s\n", automationError.c_str());
        window.Hooks().ShowOptionsSheet = [&window, &devices](CClientSettings& copy) {
            return RunOptionsSheet(&window, copy, &devices.Control().List());
        };
        QObject::connect(&window, &QDialog::finished, &app, [] { QCoreApplication::quit(); });

        std::unique_ptr<QSocketNotifier> notifier;
        if (signalFd >= 0) {
            notifier = std::make_unique<QSocketNotifier>(signalFd, QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [requestStop, signalFd] {
                signalfd_siginfo info{};
                while (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                }
                requestStop();
            });
        }

        if (!window.Create()) {
            code = 1;
        } else {
            window.show();
            // A window manager activates a new window; without one the client asks itself,
            // so the operator's first click acts instead of activating the window.
            if (window.isVisible() && !window.isMinimized())
                window.activateWindow();
            if (!window.IsDestroyed() && !stopRequested)
                QApplication::exec();
            // Here no handler is on the stack any more: the close removes nothing in use.
            if (!window.IsDestroyed())
                window.ForceClose();
        }
        notifier.reset();
        automationLink.reset();
    }
    CoUninitialize();
    if (signalFd >= 0)
        ::close(signalFd);
    // The application goes next, and with it the toolkit's display.
    QuietenToolkitDisplay();
    return code;
}
