#include "client/mainwnd/forms/mainwndforms.h"

#include <algorithm>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#include "client/actions/actiontables.h"
#include "client/actions/mainwndactions.h"
#include "client/actions/toolbaricons.h"
#include "client/controls/roundbutton.h"
#include "client/controls/vjwnd.h"
#include "client/devices/mainwnddevices.h"
#include "client/mainwnd/mainwndart.h"
#include "client/mainwnd/mainwndresources.h"
#include "client/mainwnd/tolvaneclidlg.h"
#include "client/presets/mainwndprograms.h"
#include "client/tracemark.h"
#include "platform/ui/qt/prompt.h"
#include "platform/ui/qt/qttext.h"

namespace {

constexpr UINT_PTR kFadeTimerId = 1;
constexpr UINT kFadeStepMs = 20;
constexpr int kFadeStep = 10;
void TraceForms(const std::string& text)
{
    TraceMark(text.c_str(), "CMainWndForms", __FILE__, __LINE__);
}

}  // namespace

CMainWndForms::CMainWndForms(CTolvaneCliDlg& window, CMainWndDevices& devices, CMainWndActions& actions,
                             CMainWndPrograms& programs, IClock& clock)
    : m_window(window), m_devices(devices), m_actions(actions), m_programs(programs),
      m_timers(clock, [this](UINT_PTR) { OnFadeTimer(); }, this)
{
    startSystemMove = [this] {
        if (QWindow* handle = m_window.windowHandle())
            (void)handle->startSystemMove();
    };
    lowerWindow = [this] { m_window.lower(); };

    SMainWndHooks& hooks = window.Hooks();
    hooks.CreateLayout = [this] { CreateLayout(); };
    hooks.EnableToolbarButtons = [this] { EnableToolbar(ToolbarEnableState()); };
    hooks.ApplyWindowOptions = [this] { ApplyWindowOptions(); };
    hooks.RelayoutKeepingPad = [this] { RelayoutKeepingPad(); };
    hooks.UpdateToolbarButtons = [this] { UpdateToolbarButtons(); };
    hooks.UpdateTrayIcon = [this] {
        if (m_window.Settings().minimizeToTray)
            AddTrayIcon();
        else
            RestoreFromTray();
    };
    hooks.RemoveTrayIcon = [this] { RemoveTrayIcon(); };
    hooks.ShowNonLayeredOnTop = [this] { ShowOnTop(false); };
    hooks.ShowLayeredOnTop = [this] { ShowOnTop(true); };
    hooks.FadeToBottom = [this] { FadeToBottom(); };
    qApp->installEventFilter(this);
}

CMainWndForms::~CMainWndForms()
{
    *m_alive = false;
    qApp->removeEventFilter(this);
    if (QWidget::mouseGrabber() == &m_window)
        m_window.releaseMouse();
    SMainWndHooks& hooks = m_window.Hooks();
    hooks.CreateLayout = nullptr;
    hooks.EnableToolbarButtons = nullptr;
    hooks.ApplyWindowOptions = nullptr;
    hooks.RelayoutKeepingPad = nullptr;
    hooks.UpdateToolbarButtons = nullptr;
    hooks.UpdateTrayIcon = nullptr;
    hooks.RemoveTrayIcon = nullptr;
    hooks.ShowNonLayeredOnTop = nullptr;
    hooks.ShowLayeredOnTop = nullptr;
    hooks.FadeToBottom = nullptr;
    if (ITrayIcon* tray = m_window.Tray())
        tray->SetClickHandler({});
}

// ---- layout ---------------------------------------------------------------------------

void CMainWndForms::CreateLayout()
{
    if (m_layoutReady)
        return;
    const QRect pad = m_window.PadHost()->geometry();
    const QRect combo = m_window.DeviceCombo()->geometry();
    m_left = pad.left();
    m_right = std::max(0, m_window.width() - (pad.left() + pad.width()));
    m_bottom = std::max(0, m_window.height() - (pad.top() + pad.height()));
    m_comboTop = combo.top();
    m_comboGap = std::max(0, pad.top() - (combo.top() + combo.height()));
    m_images = ToolbarImages();
    CreateToolbar();
    m_layoutReady = true;
}

void CMainWndForms::CreateToolbar()
{
    auto* bar = new QWidget(&m_window);
    bar->setObjectName(ControlName(IDC_TOOLBAR));
    auto* grid = new QGridLayout(bar);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(1);
    for (int j = 0; j < kToolbarButtonCount; ++j) {
        auto* button = new QToolButton(bar);
        button->setObjectName(ControlName(static_cast<int>(ID_TOOLBAR_FIRST) + j));
        button->setAutoRaise(true);
        button->setIconSize(QSize(kToolbarIconSide, kToolbarIconSide));
        button->setFixedSize(24, 20);
        // The sixth button wraps: two rows of six.
        grid->addWidget(button, j / kToolbarButtonsPerRow, j % kToolbarButtonsPerRow);
        connect(button, &QToolButton::clicked, this, [this, j] { OnToolbarButton(j); });
        m_toolButtons.push_back(button);
    }
    bar->setGeometry(0, 0, m_window.width(), kToolbarHeight);
    bar->hide();
    m_toolbar = bar;
}

QRegion CMainWndForms::PadRegion() const
{
    if (m_window.Hooks().PadFaceRegion)
        if (std::optional<QRegion> region = m_window.Hooks().PadFaceRegion(); region && !region->isEmpty())
            return *region;
    return QRegion(m_window.PadHost()->rect(), QRegion::Ellipse);
}

QRect CMainWndForms::PadScreenRect() const
{
    const QWidget* pad = m_window.PadHost();
    return QRect(pad->mapToGlobal(QPoint(0, 0)), pad->size());
}

QPoint CMainWndForms::PadCentreGlobal() const
{
    const QRect box = PadRegion().boundingRect();
    return m_window.PadHost()->mapToGlobal(QPoint(box.left() + box.width() / 2, box.top() + box.height() / 2));
}

bool CMainWndForms::FullForm() const
{
    return m_fullForm;
}

QWidget* CMainWndForms::Toolbar() const
{
    return m_toolbar.data();
}

QToolButton* CMainWndForms::ToolbarButton(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < m_toolButtons.size()
               ? m_toolButtons[static_cast<std::size_t>(index)]
               : nullptr;
}

CRoundButton* CMainWndForms::RoundButton(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < m_roundButtons.size()
               ? m_roundButtons[static_cast<std::size_t>(index)]
               : nullptr;
}

void CMainWndForms::LayoutWindow(const QRect& padScreen)
{
    if (!m_layoutReady)
        CreateLayout();
    if (m_window.PadHost()->size() != padScreen.size())
        m_window.PadHost()->resize(padScreen.size());
    const CClientSettings& s = m_window.Settings();
    m_fullForm = UseFullForm(s.caption != 0, !m_window.DeviceCombo()->isHidden(), s.showToolbar != 0,
                             s.toolbar.round != 0);
    if (m_fullForm)
        LayoutFull(padScreen);
    else
        LayoutPadOnly(padScreen);
    KeepTopOnScreen();
    m_window.update();
    m_window.PadHost()->update();
    EnableToolbar(ToolbarEnableState());
}

void CMainWndForms::LayoutFull(const QRect& padScreen)
{
    const CClientSettings& s = m_window.Settings();
    QWidget* pad = m_window.PadHost();
    QComboBox* combo = m_window.DeviceCombo();
    for (CRoundButton* button : m_roundButtons)
        button->hide();
    const int width = m_left + padScreen.width() + m_right;
    int top = m_comboTop;
    if (s.showToolbar) {
        m_toolbar->setGeometry(0, 0, width, kToolbarHeight);
        m_toolbar->show();
        top = kToolbarHeight;
    } else {
        m_toolbar->hide();
    }
    if (!combo->isHidden()) {
        combo->setGeometry(m_left, top, padScreen.width(), combo->height());
        top += combo->height() + m_comboGap;
    }
    pad->setGeometry(m_left, top, padScreen.width(), padScreen.height());
    m_window.clearMask();
    if (m_window.LayeredAvailable())
        SetOpacity(255);
    m_window.setGeometry(padScreen.x() - m_left, padScreen.y() - top, width, top + padScreen.height() + m_bottom);
}

void CMainWndForms::LayoutPadOnly(const QRect& padScreen)
{
    const CClientSettings& s = m_window.Settings();
    QWidget* pad = m_window.PadHost();
    m_toolbar->hide();
    const QRegion region = PadRegion();
    const SPadOnlyGeometry g = PadOnlyGeometry(region.boundingRect().translated(padScreen.topLeft()));
    pad->setGeometry(QRect(padScreen.topLeft() - g.window.topLeft(), padScreen.size()));
    QRegion mask = region.translated(pad->pos());
    if (s.showToolbar) {
        if (m_roundButtons.empty())
            for (int j = 0; j < kToolbarButtonCount; ++j) {
                auto* button = new CRoundButton(&m_window);
                button->OnCommand = [this, j](int) { OnToolbarButton(j); };
                m_roundButtons.push_back(button);
            }
        for (int j = 0; j < kToolbarButtonCount; ++j) {
            CRoundButton* button = m_roundButtons[static_cast<std::size_t>(j)];
            const QPoint centre = g.buttons[static_cast<std::size_t>(j)];
            (void)button->Create(&m_window, centre.x(), centre.y(), kRoundButtonRadius,
                                 static_cast<int>(ID_TOOLBAR_FIRST) + j);
            const bool set = static_cast<std::size_t>(j) < s.toolbar.buttons.size() &&
                             s.toolbar.buttons[static_cast<std::size_t>(j)].action.actionType != 0;
            if (!set)
                continue;
            button->show();
            mask += QRegion(RoundButtonEllipse(centre), QRegion::Ellipse);
        }
    } else {
        for (CRoundButton* button : m_roundButtons)
            button->hide();
    }
    m_window.setGeometry(g.window);
    m_window.setMask(mask);
    if (m_window.LayeredAvailable())
        SetOpacity(ClampAlpha(static_cast<std::int32_t>(s.alpha)));
}

void CMainWndForms::KeepTopOnScreen()
{
    // A form that grows upwards (the toolbar above the pad) keeps the pad where it is; at the
    // top of the screen that would put the caption out of reach, and without a window
    // manager nothing brings it back. Such a window comes down, pad and all. A window that
    // meets no screen is left to the start's own placement. In the pad-only form only the
    // window's region is seen, so its top is the region's.
    QRect frame = m_window.frameGeometry();
    const QRegion region = m_window.mask();
    if (!region.isEmpty())
        frame.setTop(m_window.mapToGlobal(region.boundingRect().topLeft()).y());
    const QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (screen == nullptr)
        screen = QGuiApplication::screenAt(QPoint(frame.center().x(), frame.bottom()));
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    if (frame.top() < area.top() && frame.intersects(area))
        m_window.move(m_window.x(), m_window.y() + (area.top() - frame.top()));
}

void CMainWndForms::RelayoutKeepingPad()
{
    // The options sheet may have changed any window option.
    const CClientSettings& s = m_window.Settings();
    const QRect pad = PadScreenRect();
    SetWindowFlagKeepingShown(Qt::FramelessWindowHint, s.caption == 0);
    m_window.DeviceCombo()->setHidden(s.deviceList == 0);
    SetTopmost(s.topmost != 0);
    LayoutWindow(pad);
}

void CMainWndForms::SetOpacity(int alpha)
{
    m_opacity = alpha;
    m_window.setWindowOpacity(alpha / 255.0);
}

void CMainWndForms::SetWindowFlagKeepingShown(Qt::WindowType flag, bool on)
{
    if (m_window.windowFlags().testFlag(flag) == on)
        return;
    const bool shown = m_window.isVisible();
    const QRect geometry = m_window.geometry();
    Qt::WindowFlags flags = m_window.windowFlags();
    if (flag == Qt::Tool) {
        // A window type, not a bit: the tray form is a tool window, else a dialog.
        flags = (flags & ~Qt::WindowType_Mask) | (on ? Qt::Tool : Qt::Dialog);
    } else {
        flags.setFlag(flag, on);
    }
    m_window.setWindowFlags(flags);
    m_window.setGeometry(geometry);
    if (shown)
        m_window.show();
}

void CMainWndForms::SetTopmost(bool topmost)
{
    SetWindowFlagKeepingShown(Qt::WindowStaysOnTopHint, topmost);
    if (m_window.isVisible())
        m_window.raise();
}

void CMainWndForms::ApplyWindowOptions()
{
    if (!m_layoutReady)
        CreateLayout();
    const CClientSettings& s = m_window.Settings();
    const SMainWndState& state = m_window.State();
    const SStartupOptions& options = m_window.StartupOptions();

    // 1: caption, combo box and toolbar; the layout puts the pad at the stored place.
    SetWindowFlagKeepingShown(Qt::FramelessWindowHint, s.caption == 0);
    m_window.DeviceCombo()->setHidden(s.deviceList == 0);
    m_toolbar->setHidden(s.showToolbar == 0);
    LayoutWindow(QRect(QPoint(state.x, state.y), m_window.PadHost()->size()));

    // 2-4: a coordinate from the command line is the window's own; a place on no screen
    // becomes the primary screen's centre.
    QPoint place = m_window.frameGeometry().topLeft();
    if (options.x != -1)
        place.setX(options.x);
    if (options.y != -1)
        place.setY(options.y);
    const QRect frame(place, m_window.frameGeometry().size());
    bool onScreen = false;
    for (const QScreen* screen : QGuiApplication::screens())
        onScreen = onScreen || screen->geometry().intersects(frame);
    if (!onScreen)
        if (const QScreen* primary = QGuiApplication::primaryScreen())
            place = primary->geometry().center() - QPoint(frame.width() / 2, frame.height() / 2);
    // A window that hangs over its screen's edge (the pad's default corner at 0,0 puts the
    // device list above the screen) is moved wholly onto that screen.
    bool clamped = false;
    const QScreen* home = QGuiApplication::screenAt(frame.center());
    if (!home)
        home = QGuiApplication::primaryScreen();
    if (onScreen && home) {
        const QRect area = home->availableGeometry();
        const int right = std::max(area.left(), area.right() + 1 - frame.width());
        const int bottom = std::max(area.top(), area.bottom() + 1 - frame.height());
        const QPoint inside(std::clamp(place.x(), area.left(), right), std::clamp(place.y(), area.top(), bottom));
        clamped = inside != place;
        place = inside;
    }

    // 5-7. The layout put the client area at the pad's stored place; only a place of the
    // window's own (command line, centring) moves the frame, so a stored place does not
    // creep by the frame's height from one start to the next.
    if (s.minimizeToTray)
        AddTrayIcon();
    if (options.x != -1 || options.y != -1 || !onScreen || clamped)
        m_window.move(place);
    SetTopmost(s.topmost != 0);
    if (options.minimized) {
        if (m_window.HidesInTray())
            m_window.hide();
        else
            m_window.setWindowState(m_window.windowState() | Qt::WindowMinimized);
    }
}

void CMainWndForms::ShowOnTop(bool layered)
{
    const bool quiet = m_window.testAttribute(Qt::WA_ShowWithoutActivating);
    m_window.setAttribute(Qt::WA_ShowWithoutActivating, true);
    if (m_window.isMinimized())
        m_window.setWindowState(m_window.windowState() & ~Qt::WindowMinimized);
    m_window.show();
    m_window.raise();
    m_window.setAttribute(Qt::WA_ShowWithoutActivating, quiet);
    if (m_window.LayeredAvailable())
        SetOpacity(layered ? ClampAlpha(m_window.Settings().hostLink.alpha) : 255);
    m_window.update();
}

void CMainWndForms::FadeToBottom()
{
    if (!m_window.LayeredAvailable()) {
        // No transparency here: the window still goes to the bottom.
        lowerWindow();
        return;
    }
    const SHostLinkSettings& link = m_window.Settings().hostLink;
    m_fadeStart = link.setAlpha ? ClampAlpha(link.alpha) : 255;
    m_fadeLevel = m_fadeStart;
    SetOpacity(m_fadeLevel);
    m_timers.SetTimer(kFadeTimerId, kFadeStepMs);
}

void CMainWndForms::OnFadeTimer()
{
    if (m_fadeLevel < 0) {
        m_timers.KillTimer(kFadeTimerId);
        return;
    }
    m_fadeLevel -= kFadeStep;
    if (m_fadeLevel >= 0) {
        SetOpacity(m_fadeLevel);
        return;
    }
    m_timers.KillTimer(kFadeTimerId);
    m_fadeLevel = -1;
    lowerWindow();
    SetOpacity(m_fadeStart);
}

// ---- toolbar --------------------------------------------------------------------------

bool CMainWndForms::ToolbarEnableState() const
{
    const SMainWndState& state = m_window.State();
    return !m_devices.Control().List().Empty() && (state.adminMode || m_window.Settings().access.recallPresets);
}

void CMainWndForms::EnableToolbar(bool enable)
{
    const SToolbarSettings& toolbar = m_window.Settings().toolbar;
    const std::vector<QImage> icons = FillImageList(toolbar, m_images, TraceForms);
    for (int j = 0; j < kToolbarButtonCount; ++j) {
        const auto index = static_cast<std::size_t>(j);
        const bool present = index < toolbar.buttons.size();
        const QString tip = present ? QString::fromStdString(GetActionText(toolbar.buttons[index].action)) : QString();
        const QImage icon = index < icons.size() ? icons[index] : QImage();
        if (index < m_toolButtons.size()) {
            m_toolButtons[index]->setIcon(QIcon(QPixmap::fromImage(icon)));
            m_toolButtons[index]->setToolTip(tip);
            m_toolButtons[index]->setEnabled(enable && present && toolbar.buttons[index].action.actionType != 0);
        }
        if (index < m_roundButtons.size()) {
            m_roundButtons[index]->SetIcon(icon);
            m_roundButtons[index]->setToolTip(tip);
            m_roundButtons[index]->setEnabled(enable);
        }
    }
}

void CMainWndForms::UpdateToolbarButtons()
{
    EnableToolbar(ToolbarEnableState());
}

void CMainWndForms::OnToolbarButton(int index)
{
    const SToolbarSettings& toolbar = m_window.Settings().toolbar;
    if (index < 0 || static_cast<std::size_t>(index) >= toolbar.buttons.size())
        return;
    const SAction action = toolbar.buttons[static_cast<std::size_t>(index)].action;
    CallHook(m_window.Hooks().DisableTracking);
    m_actions.Dispatcher().ExecuteAction(action, true);
}
