// The main window's forms offscreen on a manual clock: the pad-only form and the full form,
// the start position, the context menu through the popup seam, the window-option commands,
// the tray, the mouse gestures with the virtual joystick, and the fade.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QThread>
#include <QToolButton>
#include <cstdlib>

#include "client/actions/mainwndactions.h"
#include "client/controls/roundbutton.h"
#include "client/controls/vjwnd.h"
#include "client/devices/mainwnddevices.h"
#include "client/mainwnd/forms/mainwndforms.h"
#include "client/mainwnd/tolvaneclidlg.h"
#include "client/presets/mainwndprograms.h"
#include "client/presets/programrunner.h"
#include "platform/base/clock.h"
#include "platform/ui/qt/prompt.h"
#include "testsupport/offscreen.h"

// Fontconfig keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer looks this function up by name, so its name and C linkage must stay as they
    // are. The pattern drops leaks whose stack passes through the named library; other leaks are
    // still reported.
    return "leak:libfontconfig.so\n";
}

namespace mainwndformstest {

using Log = std::vector<std::string>;

// Sets up the real window, device, action, program and form parts on a manual clock with a fake
// tray. Calls that would reach the window system or the popup are turned into log entries,
// counters or a choice made by the test. The tests then drive the parts through hooks, menu
// choices and sent events.
class Forms : public OffscreenTest {
protected:
    Forms()
    {
        // The clock, the folder and the tray all come from the fixture, so time moves only when a
        // test advances it and tray clicks come only from the test.
        SMainWndEnvironment environment;
        environment.clock = &clock;
        environment.programFolder = Temp().Path();
        environment.importRegistry = false;
        environment.tray = &tray;
        // Each part is given references to the ones built before it, so this order is fixed.
        window = std::make_unique<CTolvaneCliDlg>(environment);
        devices = std::make_unique<CMainWndDevices>(*window, clock);
        actions = std::make_unique<CMainWndActions>(*window, *devices);
        programs = std::make_unique<CMainWndPrograms>(*window, *devices, *actions, clock);
        forms = std::make_unique<CMainWndForms>(*window, *devices, *actions, *programs, clock);
        // Lowering and moving the window are requests to the window system; here they are only
        // logged, so a test can check that they were made.
        forms->lowerWindow = [this] { log.push_back("lower"); };
        forms->startSystemMove = [this] { log.push_back("systemMove"); };
        // The moves reach the device part; the log shows them on the way.
        SMainWndHooks& hooks = window->Hooks();
        // The hooks are copied before they are replaced, and the copies are captured by value. A
        // replacement that called hooks.StartMove itself would call itself without end.
        auto start = hooks.StartMove;
        auto stop = hooks.StopMove;
        hooks.StartMove = [this, start](int code) {
            log.push_back("StartMove:" + std::to_string(code));
            start(code);
        };
        hooks.StopMove = [this, stop](int code) {
            log.push_back("StopMove:" + std::to_string(code));
            stop(code);
        };
        // Takes the place of the popup's own event loop. A null result stands for a menu closed
        // without a choice, which is what happens while choose is empty.
        SetPopupMenuHook([this](QMenu& menu) -> QAction* {
            ++menus;
            return choose ? choose(menu) : nullptr;
        });
        // Start-up lays the window out (step 8) and stops at the component check, which
        // finds no components here; showing the window later runs nothing more.
        PromptCatcher prompts;
        // The catcher must exist before Create runs, because the component check reports its
        // failure as a prompt. Exactly one message is expected, so an additional prompt at
        // start-up fails every test of the fixture.
        EXPECT_FALSE(window->Create());
        EXPECT_EQ(prompts.Messages().size(), 1u);
    }

    ~Forms() override
    {
        // The hook captures this, so it is taken out before the fixture's members go away.
        SetPopupMenuHook({});
        // The reverse of the order of construction: a part goes before those it holds references
        // to.
        forms.reset();
        programs.reset();
        actions.reset();
        devices.reset();
        window.reset();
    }

    // Feeds in a device list as if the server PC1 had announced it from the loopback address. Each
    // call gives the server's complete list, so a camera left out of a later call is gone. The
    // clock moves on as a side effect, which matters to a test that also watches timers.
    void AddDevices(std::initializer_list<Qvn2Device> list)
    {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        from.sin_port = htons(2221);
        // Each list comes after the server's pace, so it is merged at once.
        clock.Advance(kAnnouncementPaceMs);
        devices->Control().MergeDeviceList(nullptr, from, "id1", "PC1", std::vector<Qvn2Device>(list));
    }

    // The caller gives the screen position and the local one is derived from it, so the same point
    // can be sent to the window or to the pad host. button is the one that changed and buttons is
    // what is held after the change. sendEvent delivers at once; only posted commands are still
    // waiting when it returns.
    void SendMouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
                   const QPoint& global)
    {
        QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global), button, buttons,
                          Qt::NoModifier);
        // The gesture filter skips an event with the same address and timestamp as the one before.
        // Events built on the stack can share an address, so each needs its own stamp or it could
        // be taken for a repeat.
        event.setTimestamp(++stamp);
        QApplication::sendEvent(target, &event);
    }

    // Builds the menu without showing it, so neither the popup hook nor the menus counter is
    // involved.
    std::unique_ptr<QMenu> Menu() const { return forms->PrepareContextMenu(); }

    // Searches depth first through the submenus and returns the first item whose text matches
    // exactly, ampersands included, or null. A submenu's title is compared before its contents.
    static QAction* Item(QMenu& menu, const QString& text)
    {
        for (QAction* action : menu.actions()) {
            if (action->text() == text)
                return action;
            if (QMenu* sub = action->menu())
                if (QAction* found = Item(*sub, text))
                    return found;
        }
        return nullptr;
    }

    // Null both when no item has this text and when the item found opens no submenu.
    static QMenu* Popup(QMenu& menu, const QString& text)
    {
        QAction* action = Item(menu, text);
        return action ? action->menu() : nullptr;
    }

    ManualClock clock{1'000'000};
    CFakeTrayIcon tray;
    std::unique_ptr<CTolvaneCliDlg> window;
    std::unique_ptr<CMainWndDevices> devices;
    std::unique_ptr<CMainWndActions> actions;
    std::unique_ptr<CMainWndPrograms> programs;
    std::unique_ptr<CMainWndForms> forms;
    Log log;
    int menus = 0;
    // Picks the action that the popup returns; a test sets it before calling ShowContextMenu.
    std::function<QAction*(QMenu&)> choose;
    quint64 stamp = 0;
};

// ---- layout ---------------------------------------------------------------------------

TEST_F(Forms, PadOnlyFormRingsA120PixelPadWithTheButtonsThatHaveActions)
{
    CClientSettings& s = window->Settings();
    // The pad-only form needs all of this together: no caption, the device list hidden, and a
    // toolbar that is either off or round.
    s.caption = 0;
    s.deviceList = 0;
    s.showToolbar = 1;
    s.toolbar.round = 1;
    s.toolbar.buttons[5].action.actionType = 0;   // no action: no button, no ellipse
    window->DeviceCombo()->hide();
    // The offscreen default is false, so the opacity checks below need it switched on.
    window->SetLayeredAvailable(true);

    const QRect pad(500, 300, 120, 120);
    forms->LayoutWindow(pad);
    EXPECT_FALSE(forms->FullForm());
    EXPECT_TRUE(forms->Toolbar()->isHidden());
    // R = 60 + 17 = 77; the window is the square of half-size 92 around the pad's centre,
    // and the pad keeps its place on the screen.
    EXPECT_EQ(window->geometry(), QRect(468, 268, 184, 184));
    EXPECT_EQ(window->PadHost()->pos(), QPoint(32, 32));
    EXPECT_EQ(forms->PadScreenRect(), pad);

    // The expected mask is built separately: the pad's circle moved to its place in the window,
    // then one ellipse for each button that has an action. Button 5 adds none, so a stray ellipse
    // there makes the regions differ.
    QRegion expected = QRegion(QRect(0, 0, 120, 120), QRegion::Ellipse).translated(32, 32);
    const SPadOnlyGeometry g = PadOnlyGeometry(QRect(0, 0, 120, 120));
    for (int j = 0; j < 12; ++j) {
        CRoundButton* button = forms->RoundButton(j);
        ASSERT_NE(button, nullptr);
        const QPoint centre = g.buttons[static_cast<std::size_t>(j)];
        EXPECT_EQ(button->geometry().center(), centre) << j;
        // The button without an action still exists and keeps its place in the ring; it is only
        // hidden.
        EXPECT_EQ(button->isHidden(), j == 5) << j;
        if (j != 5) {
            expected += QRegion(RoundButtonEllipse(centre), QRegion::Ellipse);
            EXPECT_FALSE(button->toolTip().isEmpty());
        }
    }
    EXPECT_EQ(window->mask(), expected);
    // alpha 255: opaque.
    EXPECT_EQ(forms->CurrentOpacity(), 255);
    EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);

    // Another alpha makes it translucent; one outside a byte is held to 255.
    s.alpha = 140;
    forms->LayoutWindow(pad);
    EXPECT_EQ(forms->CurrentOpacity(), 140);
    s.alpha = 1000;
    forms->LayoutWindow(pad);
    EXPECT_EQ(forms->CurrentOpacity(), 255);

    // round 0 with the toolbar: the full dialog, the pad still in its place.
    s.toolbar.round = 0;
    // Set away from 255 on purpose, to show that the full form stays opaque whatever alpha says.
    s.alpha = 140;
    forms->LayoutWindow(pad);
    EXPECT_TRUE(forms->FullForm());
    EXPECT_TRUE(window->mask().isEmpty());
    EXPECT_EQ(forms->CurrentOpacity(), 255);
    EXPECT_FALSE(forms->Toolbar()->isHidden());
    // The pad keeps its screen position across the change of form, although its place inside the
    // window is now different.
    EXPECT_EQ(forms->PadScreenRect(), pad);
    EXPECT_EQ(window->PadHost()->pos().y(), kToolbarHeight);
    for (int j = 0; j < 12; ++j)
        EXPECT_TRUE(forms->RoundButton(j)->isHidden());
}

TEST_F(Forms, ToolbarHasTwoRowsOfSixEnabledByDevicesRightsAndActions)
{
    CClientSettings& s = window->Settings();
    s.showToolbar = 1;
    // With its action taken away, button 3 has to stay disabled even after devices and rights are
    // there.
    s.toolbar.buttons[3].action.actionType = 0;
    forms->LayoutWindow(QRect(100, 100, 160, 160));
    for (int j = 0; j < 12; ++j) {
        QToolButton* button = forms->ToolbarButton(j);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->objectName(), ControlName(32977 + j));
        EXPECT_FALSE(button->isEnabled()) << j;   // no devices yet
    }
    // Buttons 0 and 5 share the first row; button 6 opens the second row, below the first and at
    // the same left edge.
    EXPECT_EQ(forms->ToolbarButton(5)->y(), forms->ToolbarButton(0)->y());
    EXPECT_GT(forms->ToolbarButton(6)->y(), forms->ToolbarButton(5)->y());
    EXPECT_EQ(forms->ToolbarButton(6)->x(), forms->ToolbarButton(0)->x());

    AddDevices({{"Gate", 8 * 256 + 259}});
    // Administrator mode would let the presets through anyway, so it is off and recallPresets
    // alone decides.
    window->State().adminMode = false;
    s.access.recallPresets = 1;
    // Works out the button states again after the device list or a right has changed.
    CallHook(window->Hooks().EnableToolbarButtons);
    for (int j = 0; j < 12; ++j)
        EXPECT_EQ(forms->ToolbarButton(j)->isEnabled(), j != 3) << j;
    EXPECT_EQ(forms->ToolbarButton(2)->toolTip(), QStringLiteral("Preset 2 (<Current device>)"));
    s.access.recallPresets = 0;
    CallHook(window->Hooks().EnableToolbarButtons);
    EXPECT_FALSE(forms->ToolbarButton(0)->isEnabled());
}

TEST_F(Forms, ButtonsOfBothFormsStopTrackingAndRunTheirAction)
{
    CClientSettings& s = window->Settings();
    // The wanted program is second in the list, so a button that just ran the first one would be
    // caught by the name check below.
    s.programs.programs = {SProgram{1, "Tour", {}}, SProgram{1, "Patrol", {}}};
    s.toolbar.buttons[4].action = SAction{5, 0, "Patrol"};
    s.showToolbar = 1;
    window->State().adminMode = true;
    // Replaces the hook, so the log shows the request and tracking itself is left alone.
    window->Hooks().DisableTracking = [this] { log.push_back("DisableTracking"); };
    AddDevices({{"Gate", 8 * 256 + 259}});
    forms->LayoutWindow(QRect(100, 100, 160, 160));
    ASSERT_TRUE(forms->ToolbarButton(4)->isEnabled());
    forms->ToolbarButton(4)->click();
    // Comparing the whole log also proves that the click asked once and started no movement.
    EXPECT_EQ(log, (Log{"DisableTracking"}));
    ASSERT_NE(programs->Runner(), nullptr);
    EXPECT_EQ(programs->Runner()->Program().name, "Patrol");

    // The same button in the pad-only form.
    programs->StopProgram();
    log.clear();
    s.caption = 0;
    s.toolbar.round = 1;
    window->DeviceCombo()->hide();
    forms->LayoutWindow(QRect(100, 100, 160, 160));
    ASSERT_FALSE(forms->FullForm());
    ASSERT_TRUE(forms->RoundButton(4)->isEnabled());
    forms->RoundButton(4)->click();
    EXPECT_EQ(log, (Log{"DisableTracking"}));
    ASSERT_NE(programs->Runner(), nullptr);
    // Disabling reaches every circular button.
    forms->EnableToolbar(false);
    for (int j = 0; j < 12; ++j)
        EXPECT_FALSE(forms->RoundButton(j)->isEnabled()) << j;
}

TEST_F(Forms, PadHostPassesItsFocusToThePadControl)
{
    // The pad host is the parent and deletes the control, so the test does not. The focus policy
    // matters: the filter passes over children that accept no focus.
    auto* control = new QWidget(window->PadHost());
    control->setFocusPolicy(Qt::StrongFocus);
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    // Sent directly, because an offscreen window that was never shown is not given the focus.
    // focusWidget() still names the child that last asked for it, active window or not.
    QApplication::sendEvent(window->PadHost(), &focusIn);
    EXPECT_EQ(window->focusWidget(), control);
}

TEST_F(Forms, StartPositionOnNoScreenCentresOnThePrimaryScreen)
{
    // Far off any screen, so the stored place cannot be used.
    window->State().x = -20000;
    window->State().y = -20000;
    forms->ApplyWindowOptions();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Centres of rectangles with even and odd sizes differ by rounding, hence the two pixels of
    // slack.
    EXPECT_LE((window->frameGeometry().center() - screen.center()).manhattanLength(), 2);

    // A stored place on the screen stays: the pad lands there.
    window->State().x = 40;
    window->State().y = 60;
    forms->ApplyWindowOptions();
    // The stored x and y are the pad's place on the screen, not the window's; the caption and the
    // controls around the pad lie outside that point.
    EXPECT_EQ(forms->PadScreenRect().topLeft(), QPoint(40, 60));

    // The default corner (0, 0) would put the device list above the screen: the whole
    // window comes onto it.
    window->State().x = 0;
    window->State().y = 0;
    forms->ApplyWindowOptions();
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(window->frameGeometry()))
        << window->frameGeometry().x() << "," << window->frameGeometry().y();
    EXPECT_GE(window->DeviceCombo()->mapToGlobal(QPoint(0, 0)).y(), 0);
}

TEST_F(Forms, CommandLineCoordinateIsTheWindowsOwnPosition)
{
    SStartupOptions options;
    // Only x is given. It sets the frame's left edge to 30 in place of the stored 200, while y
    // still comes from the state and puts the pad's top at 150.
    options.x = 30;
    window->SetStartupOptions(options);
    window->State().x = 200;
    window->State().y = 150;
    forms->ApplyWindowOptions();
    EXPECT_EQ(window->frameGeometry().x(), 30);
    EXPECT_EQ(forms->PadScreenRect().y(), 150);
}

TEST_F(Forms, WindowOptionCommandsToggleAndKeepThePad)
{
    // Clear of the screen's top, which a growing form may not pass.
    window->State().x = 100;
    window->State().y = 200;
    forms->ApplyWindowOptions();
    const QRect pad = forms->PadScreenRect();
    CClientSettings& s = window->Settings();

    // The choice is given as the menu would give it: the command, -1 for no list entry, and no
    // label. After each toggle the pad must be where it was, although the frame and the controls
    // around it changed.
    forms->OnMenuChoice({ID_VIEW_TITLE, -1, {}});
    EXPECT_EQ(s.caption, 0);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(forms->PadScreenRect(), pad);

    // The toggle acts on both the combo box and the setting, and both are checked because the
    // layout and the menu read different ones.
    forms->OnMenuChoice({ID_VIEW_DEVICE_LIST, -1, {}});
    EXPECT_TRUE(window->DeviceCombo()->isHidden());
    EXPECT_EQ(s.deviceList, 0);
    // No caption, no combo, no toolbar: the pad-only form.
    EXPECT_FALSE(forms->FullForm());
    EXPECT_EQ(forms->PadScreenRect(), pad);

    forms->OnMenuChoice({ID_VIEW_TOOLBAR, -1, {}});
    EXPECT_EQ(s.showToolbar, 1);
    EXPECT_TRUE(forms->FullForm());   // round 0
    EXPECT_EQ(forms->PadScreenRect(), pad);

    // Chosen twice, so the flag is seen both set and cleared; a command that only switched it on
    // would fail the second check.
    forms->OnMenuChoice({ID_ALWAYS_ON_TOP, -1, {}});
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    forms->OnMenuChoice({ID_ALWAYS_ON_TOP, -1, {}});
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    forms->OnMenuChoice({ID_CONTEXT_MENU_OPTION, -1, {}});
    EXPECT_FALSE(window->State().contextMenuOnRightClick);
}

// Nothing holds the window on the screen without a window manager: the toolbar turned on
// at the top of the screen brings the window down rather than its top above the screen.
TEST_F(Forms, ToolbarTurnedOnAtTheTopOfTheScreenKeepsTheWindowsTopOnIt)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    window->State().x = area.left() + 40;
    window->State().y = area.top();
    forms->ApplyWindowOptions();
    // The rest has meaning only if the window starts exactly at the top edge, so the test stops
    // here otherwise.
    ASSERT_EQ(window->frameGeometry().top(), area.top());
    const QRect pad = forms->PadScreenRect();
    CClientSettings& s = window->Settings();

    forms->OnMenuChoice({ID_VIEW_TOOLBAR, -1, {}});
    ASSERT_EQ(s.showToolbar, 1);
    EXPECT_FALSE(forms->Toolbar()->isHidden());
    EXPECT_EQ(window->frameGeometry().top(), area.top());
    EXPECT_EQ(forms->Toolbar()->mapToGlobal(QPoint(0, 0)).y(), area.top());
    const QRect below = forms->PadScreenRect();
    // The toolbar needs room above the pad. As the window's top cannot go higher, the pad moves
    // down instead and keeps its size.
    EXPECT_GT(below.top(), pad.top());
    EXPECT_EQ(below.size(), pad.size());

    // Off again, the pad stays; then on again through the options sheet's relayout.
    forms->OnMenuChoice({ID_VIEW_TOOLBAR, -1, {}});
    EXPECT_EQ(forms->PadScreenRect(), below);
    // Put back at the top edge, so that turning the toolbar on through the settings and the
    // relayout hook meets the same lack of room as the menu command did.
    window->move(window->x(), area.top());
    s.showToolbar = 1;
    CallHook(window->Hooks().RelayoutKeepingPad);
    EXPECT_EQ(window->frameGeometry().top(), area.top());
    EXPECT_TRUE(area.contains(window->frameGeometry()));

    // Lower on the screen the pad stays where it is.
    window->move(window->x(), area.top() + 200);
    const QRect lower = forms->PadScreenRect();
    forms->OnMenuChoice({ID_VIEW_TOOLBAR, -1, {}});
    forms->OnMenuChoice({ID_VIEW_TOOLBAR, -1, {}});
    EXPECT_EQ(forms->PadScreenRect(), lower);
}

TEST_F(Forms, AfterTheOptionsSheetTheWindowFollowsTheSettingsAndKeepsThePad)
{
    // Clear of the screen's top, which a growing form may not pass.
    window->State().x = 100;
    window->State().y = 200;
    forms->ApplyWindowOptions();
    const QRect pad = forms->PadScreenRect();
    CClientSettings& s = window->Settings();
    // The settings are written directly, as the options sheet would leave them, and the hook is
    // then the only call that brings the window into line.
    s.caption = 0;
    s.deviceList = 0;
    s.showToolbar = 1;
    s.toolbar.round = 1;
    s.topmost = 1;
    CallHook(window->Hooks().RelayoutKeepingPad);
    EXPECT_FALSE(forms->FullForm());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Hiding the combo box is left to the relayout here; the test only changed the deviceList
    // setting.
    EXPECT_TRUE(window->DeviceCombo()->isHidden());
    EXPECT_EQ(forms->PadScreenRect(), pad);
    EXPECT_FALSE(forms->RoundButton(0)->isHidden());
}

// ---- context menu ---------------------------------------------------------------------

TEST_F(Forms, DevicesPresetNamesAndRightsOfTheSelectedDevice)
{
    {
        // Without devices there is no selected one, so the default rights apply and the presets
        // are disabled.
        std::unique_ptr<QMenu> menu = Menu();
        EXPECT_FALSE(Popup(*menu, QStringLiteral("&Devices"))->isEnabled());
        EXPECT_FALSE(Item(*menu, QStringLiteral("Preset &0"))->isEnabled());
    }
    // In n * 256 + 259 the factor n is the camera type that the checks below speak of: type 7 is
    // 2051 and type 10 is 2819.
    AddDevices({{"Dome", 7 * 256 + 259}, {"Menu", 10 * 256 + 259}, {"Old", -1}});
    // Preset names are stored under the device's label, which joins the camera's and the server's
    // name, together with the preset number.
    window->Settings().presetNames = {{"Dome by PC1", 2, "Gate"}};
    // With administrator mode on, the user's rights are out of the way and the differences below
    // come from the capability alone.
    window->State().adminMode = true;
    devices->Control().SelectDevice(0);
    {
        std::unique_ptr<QMenu> menu = Menu();
        QMenu* list = Popup(*menu, QStringLiteral("&Devices"));
        ASSERT_EQ(list->actions().size(), 3);
        EXPECT_TRUE(list->actions()[0]->isChecked());
        EXPECT_FALSE(list->actions()[1]->isChecked());
        ASSERT_NE(Item(*menu, QStringLiteral("Preset &2 (Gate)")), nullptr);
        EXPECT_NE(Item(*menu, QStringLiteral("Preset &1")), nullptr);
        // Type 7: everything, delete included.
        for (const char* text : {"Preset &0", "A&ll presets...", "Sa&ve preset...", "Delete preset...",
                                 "Delete all presets", "Ca&mera menu", "Came&ra position..."})
            EXPECT_TRUE(Item(*menu, QString::fromLatin1(text))->isEnabled()) << text;
        EXPECT_TRUE(Popup(*menu, QStringLiteral("More &options"))->isEnabled());
        // Within "More options" the camera type decides item by item: the submenu is open, yet
        // "Set A position" stays disabled for this type.
        EXPECT_TRUE(Item(*menu, QStringLiteral("Enable camera"))->isEnabled());
        EXPECT_FALSE(Item(*menu, QStringLiteral("Set A position"))->isEnabled());
    }
    // Choosing the second device selects it in the combo box.
    choose = [](QMenu& shown) { return Popup(shown, QStringLiteral("&Devices"))->actions()[1]; };
    forms->ShowContextMenu(QPoint(10, 10), false);
    EXPECT_EQ(window->State().currentDevice, 1);
    EXPECT_EQ(window->DeviceCombo()->currentIndex(), 1);
    {
        // Type 10: the camera menu only.
        std::unique_ptr<QMenu> menu = Menu();
        EXPECT_TRUE(Item(*menu, QStringLiteral("Ca&mera menu"))->isEnabled());
        for (const char* text : {"Preset &0", "A&ll presets...", "Delete preset...", "Came&ra position..."})
            EXPECT_FALSE(Item(*menu, QString::fromLatin1(text))->isEnabled()) << text;
        EXPECT_FALSE(Popup(*menu, QStringLiteral("More &options"))->isEnabled());
    }
    // Administrator mode is still on, so this shows that it does not stand in for a missing device
    // capability.
    devices->Control().SelectDevice(2);
    {
        // Capability -1 (an i reply): nothing.
        std::unique_ptr<QMenu> menu = Menu();
        for (const char* text : {"Preset &0", "Ca&mera menu", "Came&ra position...", "Delete preset..."})
            EXPECT_FALSE(Item(*menu, QString::fromLatin1(text))->isEnabled()) << text;
    }
}

TEST_F(Forms, DeviceItemChosenAfterTheListChangedSelectsThatDevice)
{
    AddDevices({{"Dome", 7 * 256 + 259}, {"Menu", 10 * 256 + 259}});
    devices->Control().SelectDevice(0);
    // While the popup runs, a new camera sorts in front: "Menu" is no longer entry 1.
    choose = [&](QMenu& shown) {
        // The action is taken before the list changes and returned afterwards. It stays valid
        // because the open menu is not rebuilt; only the entry inside it is out of date.
        QAction* menuItem = Popup(shown, QStringLiteral("&Devices"))->actions()[1];
        AddDevices({{"Dome", 7 * 256 + 259}, {"Menu", 10 * 256 + 259}, {"Cave", 7 * 256 + 259}});
        return menuItem;
    };
    forms->ShowContextMenu(QPoint(10, 10), false);
    ASSERT_GE(window->State().currentDevice, 0);
    // The list is now Cave, Dome, Menu. The item's old entry 1 would select "Dome"; going by the
    // label finds "Menu" at 2.
    EXPECT_EQ(devices->Control().List()[static_cast<std::size_t>(window->State().currentDevice)].name, "Menu");
    EXPECT_EQ(window->DeviceCombo()->currentText().toStdString().rfind("Menu by PC1", 0), 0u);

    // The chosen camera vanished while the popup ran: the selection stays.
    const int before = window->State().currentDevice;
    choose = [&](QMenu& shown) {
        // "Cave" is entry 0 at this moment. The new list leaves it out, and a choice made by
        // position would select "Dome" instead.
        QAction* caveItem = Popup(shown, QStringLiteral("&Devices"))->actions()[0];
        AddDevices({{"Dome", 7 * 256 + 259}, {"Menu", 10 * 256 + 259}, {"Well", 7 * 256 + 259}});
        return caveItem;
    };
    forms->ShowContextMenu(QPoint(10, 10), false);
    // "Well" sorts behind, so "Menu" has moved from 2 to 1. The check therefore goes by name and
    // not by the earlier index.
    EXPECT_EQ(window->State().currentDevice, devices->Control().FindDevice("Menu"));
    EXPECT_NE(before, -1);
}

TEST_F(Forms, OperatorRightsGateProgramsPresetsAndSettings)
{
    // A type 7 camera allows presets, deleting and the extra options, so whatever is disabled
    // below is due to the user's rights, not the camera.
    AddDevices({{"Dome", 7 * 256 + 259}});
    devices->Control().SelectDevice(0);
    CClientSettings& s = window->Settings();
    s.programs.programs = {SProgram{1, "Tour", {}}};
    s.access.runPrograms = 0;
    s.access.recallPresets = 0;
    s.access.control = 0;
    s.access.changePresets = 0;
    window->State().adminMode = false;
    std::unique_ptr<QMenu> menu = Menu();
    EXPECT_FALSE(Item(*menu, QStringLiteral("Tour"))->isEnabled());
    EXPECT_FALSE(Item(*menu, QStringLiteral("Preset &0"))->isEnabled());
    EXPECT_FALSE(Item(*menu, QStringLiteral("Delete preset..."))->isEnabled());
    EXPECT_FALSE(Popup(*menu, QStringLiteral("More &options"))->isEnabled());
    EXPECT_FALSE(Item(*menu, QStringLiteral("Sett&ings..."))->isEnabled());
    EXPECT_FALSE(Item(*menu, QStringLiteral("Load demo settings"))->isEnabled());
    // "Stop" would need control or runPrograms, and also a program that is running or has its
    // window open; neither holds here.
    EXPECT_FALSE(Item(*menu, QStringLiteral("Stop"))->isEnabled());

    // One right on its own must enable the program item. The menu is built anew because an
    // existing one does not follow the settings.
    s.access.runPrograms = 1;
    menu = Menu();
    EXPECT_TRUE(Item(*menu, QStringLiteral("Tour"))->isEnabled());
    window->State().adminMode = true;
    menu = Menu();
    EXPECT_TRUE(Item(*menu, QStringLiteral("Sett&ings..."))->isEnabled());
    // recallPresets is still 0, so the preset is enabled by administrator mode alone.
    EXPECT_TRUE(Item(*menu, QStringLiteral("Preset &0"))->isEnabled());
}

TEST_F(Forms, MonitoringSectionOnlyWithATrackableDome)
{
    STrackingSettings& vesk = window->Settings().vesk;
    // Two cameras exist but neither follows detections, so the switch and the camera items must be
    // missing, not merely disabled.
    vesk.cams.resize(2);
    vesk.cams[0].cam = "Hall";
    vesk.cams[1].cam = "Yard";
    std::unique_ptr<QMenu> menu = Menu();
    QMenu* monitoring = Popup(*menu, QStringLiteral("Monitoring"));
    ASSERT_NE(monitoring, nullptr);
    EXPECT_EQ(Item(*monitoring, QStringLiteral("Enable")), nullptr);
    EXPECT_EQ(Item(*monitoring, QStringLiteral("Yard")), nullptr);

    // followDetections makes "Yard" trackable and so gives it an item; control only decides its
    // check mark.
    vesk.cams[1].followDetections = 1;
    vesk.cams[1].control = 1;
    window->State().tracking = true;
    menu = Menu();
    monitoring = Popup(*menu, QStringLiteral("Monitoring"));
    ASSERT_GE(monitoring->actions().size(), 4);
    EXPECT_EQ(monitoring->actions()[0]->text(), QStringLiteral("Enable"));
    EXPECT_TRUE(monitoring->actions()[0]->isChecked());
    EXPECT_TRUE(monitoring->actions()[1]->isSeparator());
    EXPECT_EQ(monitoring->actions()[2]->text(), QStringLiteral("Yard"));
    EXPECT_TRUE(monitoring->actions()[2]->isChecked());
    EXPECT_TRUE(monitoring->actions()[3]->isSeparator());
    EXPECT_EQ(Item(*monitoring, QStringLiteral("Hall")), nullptr);

    // The dome's item carries its place in the list, whatever its command number.
    std::pair<UINT, int> asked{0, 0};
    // Records what the menu choice asks for in place of carrying it out.
    window->Hooks().Command = [&](UINT id, int entry) {
        asked = {id, entry};
        return true;
    };
    choose = [](QMenu& shown) { return Item(shown, QStringLiteral("Yard")); };
    forms->ShowContextMenu(QPoint(5, 5), false);
    // "Yard" is the only dome item, yet its entry is 1, because entries are indexes into cams and
    // "Hall" holds 0.
    EXPECT_EQ(asked, std::make_pair(ID_DOME_FIRST, 1));
}

TEST_F(Forms, HiddenWindowLosesTheWindowOptionsAndRestoreIsTheDefault)
{
    // The default action depends on whether the window is visible, so it has to be really shown
    // before the first menu is built.
    window->show();
    ASSERT_TRUE(window->isVisible());
    std::unique_ptr<QMenu> menu = Menu();
    // Kept as a number, because the first menu is destroyed when the second one is assigned.
    const int shownCount = static_cast<int>(menu->actions().size());
    EXPECT_TRUE(menu->actions()[13]->isSeparator());
    EXPECT_EQ(menu->actions()[14]->text(), QStringLiteral("&Title"));
    EXPECT_EQ(menu->actions()[15]->text(), QStringLiteral("&Device list"));
    EXPECT_EQ(menu->actions()[16]->text(), QStringLiteral("&Toolbar"));
    EXPECT_EQ(menu->defaultAction()->text(), QStringLiteral("Minimize"));
    EXPECT_FALSE(Item(*menu, QStringLiteral("Restore"))->isEnabled());
    EXPECT_TRUE(Item(*menu, QStringLiteral("&Title"))->isChecked());

    window->hide();
    menu = Menu();
    EXPECT_EQ(static_cast<int>(menu->actions().size()), shownCount - 4);
    EXPECT_EQ(menu->defaultAction()->text(), QStringLiteral("Restore"));
    EXPECT_FALSE(Item(*menu, QStringLiteral("Minimize"))->isEnabled());
    EXPECT_EQ(Item(*menu, QStringLiteral("&Title")), nullptr);
    EXPECT_EQ(Item(*menu, QStringLiteral("&Device list")), nullptr);
    EXPECT_EQ(Item(*menu, QStringLiteral("&Toolbar")), nullptr);
    // The four removed items were 13 to 16, so what used to be 17 now stands at 13. This catches a
    // removal that begins one place too early or too late.
    EXPECT_EQ(menu->actions()[13]->text(), QStringLiteral("Context menu"));
}

TEST_F(Forms, ProgramItemsRunTheirOwnProgramPastAnyFixedCommand)
{
    std::vector<SProgram>& list = window->Settings().programs.programs;
    // 110 programs are enough for base number plus index to run past the id of "Stop", the clash
    // that the entry in each action avoids.
    for (int i = 0; i < 110; ++i)
        list.push_back(SProgram{1, "P" + std::to_string(i), {}});
    window->State().adminMode = true;
    // The 106th program's number would be 32847 + 105 = 32952, "Stop".
    choose = [](QMenu& shown) { return Item(shown, QStringLiteral("P105")); };
    forms->ShowContextMenu(QPoint(5, 5), false);
    ASSERT_NE(programs->Runner(), nullptr);
    EXPECT_EQ(programs->Runner()->Program().name, "P105");
    // Chosen while "P105" may still be running: the new program has to take its place.
    choose = [](QMenu& shown) { return Item(shown, QStringLiteral("P109")); };
    forms->ShowContextMenu(QPoint(5, 5), false);
    ASSERT_NE(programs->Runner(), nullptr);
    EXPECT_EQ(programs->Runner()->Program().name, "P109");
    // The real "Stop" item still does its own work, and afterwards no runner is left.
    choose = [](QMenu& shown) { return Item(shown, QStringLiteral("Stop")); };
    forms->ShowContextMenu(QPoint(5, 5), false);
    EXPECT_EQ(programs->Runner(), nullptr);
}

// ---- tray -----------------------------------------------------------------------------

TEST_F(Forms, TrayFormIconClicksAndRestore)
{
    window->Settings().minimizeToTray = 1;
    SStartupOptions options;
    options.minimized = true;
    window->SetStartupOptions(options);
    // Both are needed for this start: the minimised option asks for the tray form, and startHidden
    // keeps show() from bringing the window up.
    window->State().startHidden = true;
    forms->ApplyWindowOptions();
    EXPECT_TRUE(forms->InTray());
    EXPECT_TRUE(tray.visible);
    EXPECT_EQ(tray.toolTip, QStringLiteral("QVVeyra"));
    EXPECT_FALSE(tray.icon.isNull());
    // The mask strips the hint flags and leaves the window type. A tool window normally has no
    // taskbar button, which suits a window reached through its tray icon.
    EXPECT_EQ(window->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    window->show();   // start-hidden keeps it away
    EXPECT_FALSE(window->isVisible());

    // Right click: the context menu, with Restore as default while hidden.
    QString defaultItem;
    // Notes the default item while the menu still exists and then returns null, so nothing is
    // chosen and the window stays hidden.
    choose = [&](QMenu& menu) {
        defaultItem = menu.defaultAction()->text();
        return nullptr;
    };
    tray.Click(TrayClick::Right);
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(defaultItem, QStringLiteral("Restore"));

    // Double click shows a hidden window, and hides a shown one (minimizeToTray).
    tray.Click(TrayClick::Double);
    // The same double click works both ways, depending on whether the window is visible at that
    // moment.
    EXPECT_TRUE(window->isVisible());
    tray.Click(TrayClick::Double);
    EXPECT_FALSE(window->isVisible());

    // Leaving the tray form: a dialog again, shown, no icon.
    forms->RestoreFromTray();
    EXPECT_FALSE(forms->InTray());
    EXPECT_FALSE(tray.visible);
    EXPECT_EQ(window->windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(window->isVisible());
    window->hide();
}

TEST_F(Forms, WithoutANotificationAreaTheTrayFormMinimisesAndNeverHides)
{
    // Must be set before ApplyWindowOptions, which chooses between the tray form and a plain
    // minimised window.
    tray.available = false;
    window->Settings().minimizeToTray = 1;
    SStartupOptions options;
    options.minimized = true;
    window->SetStartupOptions(options);
    forms->ApplyWindowOptions();
    // The window keeps its taskbar button and starts minimised, not hidden.
    EXPECT_EQ(window->windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(window->isMinimized());
    window->show();
    EXPECT_TRUE(window->isVisible());

    // Restore, then each way of minimising: the menu's "Minimize", the window manager's
    // minimise, the icon's double click (should the desktop still deliver one).
    const std::function<void()> minimise[] = {
        [this] { forms->OnMenuChoice(SMenuChoice{ID_MINIMIZE, -1, {}}); },
        [this] { window->setWindowState(window->windowState() | Qt::WindowMinimized); },
        [this] { tray.Click(TrayClick::Double); },
    };
    for (std::size_t i = 0; i < std::size(minimise); ++i) {
        // Every round starts from a restored window; in the first one this also undoes the
        // minimised start. The checks that follow make sure the later result really comes from the
        // minimise step.
        forms->OnMenuChoice(SMenuChoice{ID_RESTORE, -1, {}});
        EXPECT_TRUE(window->isVisible()) << i;
        EXPECT_FALSE(window->isMinimized()) << i;
        minimise[i]();
        // Lets anything posted by the state change run, so a window that is hidden only afterwards
        // would still be caught.
        QApplication::processEvents();
        // Minimised but still visible: with no tray icon to click, a hidden window could not be
        // brought back.
        EXPECT_TRUE(window->isVisible()) << i;
        EXPECT_TRUE(window->isMinimized()) << i;
    }
    window->hide();
}

// ---- gestures -------------------------------------------------------------------------

TEST_F(Forms, RightHeldThenLeftMovesTheWindowWithoutAMenu)
{
    // A point near the corner, well away from the pad's centre.
    const QPoint at = window->mapToGlobal(QPoint(3, 3));
    SendMouse(window.get(), QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, at);
    // buttons holds both, as it does when left goes down while right is held; the gesture is
    // recognised by the right button in this set.
    SendMouse(window.get(), QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton | Qt::RightButton, at);
    EXPECT_EQ(log, (Log{"systemMove"}));
    SendMouse(window.get(), QEvent::MouseButtonRelease, Qt::LeftButton, Qt::RightButton, at);
    SendMouse(window.get(), QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, at);
    EXPECT_EQ(menus, 0);
    // The right press sets the move timer, and the window move does not take it away again.
    EXPECT_TRUE(window->Timers().IsSet(kTimerMove));

    // A plain right click shows the menu; with the option off it does not.
    SendMouse(window.get(), QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, at);
    SendMouse(window.get(), QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, at);
    EXPECT_EQ(menus, 1);
    window->State().contextMenuOnRightClick = false;
    SendMouse(window.get(), QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, at);
    SendMouse(window.get(), QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, at);
    // The counter stays at 1 from the click before, so the last click opened nothing.
    EXPECT_EQ(menus, 1);
}

// The fixture with the virtual joystick switched on, administrator mode and one selected camera,
// which lets a drag reach the device part. The window is laid out before the pad's centre is
// measured, so a test that moves the window must measure it again.
class VirtualJoystick : public Forms {
protected:
    VirtualJoystick()
    {
        CClientSettings& s = window->Settings();
        s.virtualJoystick.use = 1;
        s.virtualJoystick.min = 10;
        s.virtualJoystick.max = 300;
        window->State().adminMode = true;
        forms->ApplyWindowOptions();
        AddDevices({{"Dome", 7 * 256 + 259}});
        devices->Control().SelectDevice(0);
        centre = window->PadHost()->mapToGlobal(QPoint(80, 80));
        // Setting up may already have logged moves; each test should see only those of its own
        // drag.
        log.clear();
    }

    // Presses at (2, -3) from the centre, within the grab distance but not on the centre, so that
    // a deflection wrongly measured from the centre would show up. Until the events are processed
    // the start is only queued and nothing is captured.
    void PressAtCentre()
    {
        SendMouse(window->PadHost(), QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, centre + QPoint(2, -3));
        QApplication::processEvents();   // command 33018 is posted
    }

    QPoint centre;
};

TEST_F(VirtualJoystick, DragFromTheCentreMovesAndReleaseStops)
{
    // Five pixels off the centre starts nothing.
    SendMouse(window->PadHost(), QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, centre + QPoint(5, 0));
    QApplication::processEvents();
    EXPECT_FALSE(forms->JoystickCaptured());
    SendMouse(window->PadHost(), QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, centre + QPoint(5, 0));

    PressAtCentre();
    ASSERT_TRUE(forms->JoystickCaptured());
    EXPECT_EQ(QWidget::mouseGrabber(), window.get());
    ASSERT_NE(forms->VirtualJoystickWindow(), nullptr);
    // The overlay is the square of half-size max + 5 around the pad's centre.
    EXPECT_EQ(forms->VirtualJoystickWindow()->geometry(), QRect(centre - QPoint(305, 305), QSize(610, 610)));

    const QPoint start = centre + QPoint(2, -3);
    // Measured from the press point this is exactly (20, 0). From the pad's centre it would be
    // (22, -3) and the tilt axis would no longer be at rest.
    SendMouse(window.get(), QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, start + QPoint(20, 0));
    EXPECT_EQ(log, (Log{"StartMove:3"}));
    const SMainWndState& state = window->State();
    EXPECT_TRUE(state.speedOverride);
    EXPECT_EQ(state.overridePanSpeed, 3);
    EXPECT_EQ(state.overrideTiltSpeed, 0);
    EXPECT_EQ(state.heldKeyBits, 2u);   // n frames with bits 2 on timer 1
    EXPECT_EQ(window->Timers().PeriodMs(kTimerMove), 250);
    EXPECT_EQ(forms->VirtualJoystickWindow()->Knob(), QPoint(20, 0));

    // Far beyond the radius: the knob stops at max.
    SendMouse(window.get(), QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, start + QPoint(20, 900));
    // Each axis is limited separately: x stays at 20 while y is cut from 900 to 300.
    EXPECT_EQ(forms->VirtualJoystickWindow()->Knob(), QPoint(20, 300));
    EXPECT_EQ(state.overrideTiltSpeed, 96);

    log.clear();
    // The release goes to the window and not to the pad host, because the window holds the mouse
    // during a drag.
    SendMouse(window.get(), QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, start + QPoint(20, 0));
    QApplication::processEvents();   // command 33019
    EXPECT_FALSE(forms->JoystickCaptured());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(forms->VirtualJoystickWindow(), nullptr);
    // Exactly one stop is logged, although ending the drag both releases the pad's button and
    // calls StopMove.
    EXPECT_EQ(log, (Log{"StopMove:0"}));   // f frame
    EXPECT_FALSE(state.speedOverride);
    EXPECT_EQ(state.heldKeyBits, 0u);
    // Every move of the drag restarted this timer, so it is off only because the stop kills it.
    EXPECT_FALSE(window->Timers().IsSet(kTimerIdle));
}

TEST_F(VirtualJoystick, FocusLossMidDragEndsItAsARelease)
{
    PressAtCentre();
    ASSERT_TRUE(forms->JoystickCaptured());
    SendMouse(window.get(), QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, centre + QPoint(40, 0));
    // Sent to the window itself, since the filter ends a drag only for events of the main window,
    // not for those of its children.
    QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(window.get(), &focusOut);
    QApplication::processEvents();
    EXPECT_FALSE(forms->JoystickCaptured());
    EXPECT_EQ(forms->VirtualJoystickWindow(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    ASSERT_FALSE(log.empty());
    // Only the last entry is checked, because the move before it has logged a start.
    EXPECT_EQ(log.back(), "StopMove:0");

    // Another grab mid-drag ends it the same way.
    PressAtCentre();
    ASSERT_TRUE(forms->JoystickCaptured());
    QWidget other;
    // Another widget now holds the mouse. The stop may be asked for both by the lost grab and by
    // the next move; the second request finds the drag over and does nothing.
    other.grabMouse();
    SendMouse(window.get(), QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, centre + QPoint(40, 0));
    QApplication::processEvents();
    // Released only after the queued stop has run, so the stop meets a foreign grab and has to
    // leave it in place.
    other.releaseMouse();
    EXPECT_FALSE(forms->JoystickCaptured());
}

TEST_F(VirtualJoystick, WithoutTheSettingTheCentreClickPassesOn)
{
    // The fixture has switched it on; the press reads the setting afresh, so changing it here is
    // enough.
    window->Settings().virtualJoystick.use = 0;
    PressAtCentre();
    EXPECT_FALSE(forms->JoystickCaptured());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

// ---- fade -----------------------------------------------------------------------------

TEST_F(Forms, FadeStepsDownOnTheClockThenLowersAndRestores)
{
    window->SetLayeredAvailable(true);
    window->Settings().hostLink.setAlpha = 1;
    // The fade starts from this value and has to return to it at the end.
    window->Settings().hostLink.alpha = 140;
    forms->FadeToBottom();
    // Nothing waits: the call returns at once, the event loop goes on.
    EXPECT_TRUE(forms->Fading());
    EXPECT_EQ(forms->CurrentOpacity(), 140);
    bool posted = false;
    // A posted call that runs while the fade is still going on proves that FadeToBottom does not
    // block the event loop.
    QMetaObject::invokeMethod(window.get(), [&] { posted = true; }, Qt::QueuedConnection);
    QApplication::processEvents();
    EXPECT_TRUE(posted);

    std::vector<int> levels;
    // The bound of 20 keeps a fade that never ends from hanging the test; 15 steps are expected.
    for (int step = 0; step < 20 && forms->Fading(); ++step) {
        // One step is due every 20 ms. Advancing the manual clock makes it due and ProcessDue runs
        // it, so no real time passes.
        clock.Advance(20);
        forms->Timers().ProcessDue();
        levels.push_back(forms->CurrentOpacity());
    }
    // From 140 down in tens gives 14 levels, 130 to 0; the fifteenth step lowers the window and
    // puts 140 back.
    const std::vector<int> expected = {130, 120, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 0, 140};
    EXPECT_EQ(levels, expected);
    EXPECT_FALSE(forms->Fading());
    // A single entry: the window is lowered once, not at every step.
    EXPECT_EQ(log, (Log{"lower"}));
    EXPECT_DOUBLE_EQ(window->windowOpacity(), 140 / 255.0);
}

TEST_F(Forms, WithoutLayeredWindowsTheFadeOnlyLowers)
{
    ASSERT_FALSE(window->LayeredAvailable());   // offscreen default
    forms->FadeToBottom();
    // With nothing to fade there are no steps, so the window is already lowered when the call
    // returns.
    EXPECT_FALSE(forms->Fading());
    EXPECT_EQ(log, (Log{"lower"}));
    EXPECT_EQ(forms->CurrentOpacity(), 255);
}

// The screen as a display shows it (masks included), where a display is there.
void GrabScreen(const QWidget& window, const char* name)
{
    // Pictures are taken only when the variable names a folder and a real display is there;
    // otherwise the function does nothing and the test passes as usual.
    const char* folder = std::getenv("PTZ_SCREENSHOT_DIR");
    if (!folder || QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    // 20 rounds of 20 ms, about 0.4 s, give the window system time to draw the window before the
    // screen is read.
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    // A margin of 20 pixels on each side shows what lies behind and around a masked window.
    const QRect area = window.frameGeometry().adjusted(-20, -20, 20, 20);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    (void)shot.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name) + QLatin1String(".png"));
}

TEST_F(Forms, ScreenshotOfBothForms)
{
    CClientSettings& s = window->Settings();
    s.showToolbar = 1;
    window->State().x = 60;
    window->State().y = 80;
    forms->ApplyWindowOptions();
    window->show();
    QApplication::processEvents();
    (void)GrabToFile(window.get(), "mainwnd_full");
    GrabScreen(*window, "screen_full");
    // Round is set first, so once the device list and then the title are gone, the second toggle
    // leaves the pad-only form, which the check below confirms.
    s.toolbar.round = 1;
    forms->OnMenuChoice({ID_VIEW_DEVICE_LIST, -1, {}});
    forms->OnMenuChoice({ID_VIEW_TITLE, -1, {}});
    QApplication::processEvents();
    EXPECT_FALSE(forms->FullForm());
    (void)GrabToFile(window.get(), "mainwnd_round");
    GrabScreen(*window, "screen_round");
    window->hide();
}

}  // namespace mainwndformstest
