/*
 * Joins the device control to the main window in both directions. The constructor installs hooks
 * through which the window reaches m_control, and the control calls back through the methods here,
 * which act on the window's widgets, timers and hooks. The pad and the operator's question handler
 * are optional: without a pad, some calls fall back to the window or a remembered value and others
 * do nothing; without a handler, a question gets a built-in dialog or counts as cancelled. The
 * hooks and the combo box connection hold a pointer to this object, so the destructor takes them
 * back while the window still exists.
 */
#include "client/devices/mainwnddevices.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QStyle>
#include <algorithm>

#include "client/clientresources.h"
#include "client/devices/devicebusydlg.h"
#include "client/devices/devicecombomodel.h"
#include "client/mainwnd/devicecombo.h"
#include "client/mainwnd/windowforms.h"
#include "platform/ui/qt/prompt.h"

// The control receives this object twice, as its window and as the one who asks the operator.
CMainWndDevices::CMainWndDevices(CTolvaneCliDlg& window, IClock& clock)
    : m_window(window), m_control(*this, *this, clock, m_channel)
{
    SMainWndHooks& hooks = window.Hooks();
    hooks.devices = &m_control;
    hooks.StartMove = [this](int code) { m_control.StartMove(code); };
    hooks.StopMove = [this](int code) { m_control.StopMove(code); };
    hooks.MovementStep = [this] { m_control.MovementStep(); };
    hooks.ExpireDevices = [this] { m_control.ExpireDevices(); };
    hooks.MergeHeldAnnouncement = [this] { m_control.MergeHeldAnnouncement(); };
    hooks.EmptyDevices = [this] { m_control.EmptyDevices(); };
    hooks.EndKeyMoves = [this] { m_control.EndKeyMoves(); };
    hooks.DisablePadAndToolbar = [this] {
        EnablePad(false);
        EnableToolbarButtons(false);
    };
    // The combo's rows are the control's; the drop-down is sized when it opens.
    m_comboModel = new DeviceComboModel(window.DeviceCombo());
    // FillCombo and EditCombo change this model directly instead of adding and removing items
    // through the widget.
    window.DeviceCombo()->setModel(m_comboModel);
    window.DeviceComboBox()->aboutToPopUp = [this] { SizeComboDropDown(); };
    // The operator's choice in the combo box; the control's own selections do not signal.
    m_selection = QObject::connect(window.DeviceCombo(), &QComboBox::activated, window.DeviceCombo(),
                                   [this](int) { m_control.OnSelchangeDevice(); });
    // An empty list disables the pad even in admin mode; admin mode only replaces the access
    // rights. The pad depends on the control right, the toolbar request on the right to recall
    // presets.
    hooks.UpdatePadEnabling = [this] {
        const bool any = !m_control.List().Empty();
        const SMainWndState& state = m_window.State();
        const SAccessSettings& access = m_window.Settings().access;
        EnablePad(any && (state.adminMode || access.control));
        EnableToolbarButtons(any && (state.adminMode || access.recallPresets));
    };
}

CMainWndDevices::~CMainWndDevices()
{
    // The connection's context object is the combo box, so it would outlive this object and call
    // into a destroyed control if it were not cut here.
    QObject::disconnect(m_selection);
    m_window.DeviceComboBox()->aboutToPopUp = nullptr;
    SMainWndHooks& hooks = m_window.Hooks();
    // Cleared only while it still points to this control, so a pointer set by someone else is
    // kept.
    if (hooks.devices == &m_control)
        hooks.devices = nullptr;
    hooks.StartMove = nullptr;
    hooks.StopMove = nullptr;
    hooks.MovementStep = nullptr;
    hooks.ExpireDevices = nullptr;
    hooks.MergeHeldAnnouncement = nullptr;
    hooks.EmptyDevices = nullptr;
    hooks.EndKeyMoves = nullptr;
    hooks.DisablePadAndToolbar = nullptr;
    hooks.UpdatePadEnabling = nullptr;
}

void CMainWndDevices::StopProgram()
{
    CallHook(m_window.Hooks().StopProgram);
}

void CMainWndDevices::RestartResumeTimer()
{
    CallHook(m_window.Hooks().StartResumeTimer);
}

void CMainWndDevices::DisableTracking()
{
    CallHook(m_window.Hooks().DisableTracking);
}

void CMainWndDevices::ToggleTracking()
{
    // The menu's own toggle: switching off is the operator's explicit choice, which the
    // implicit resume after a manual move must not undo.
    (void)m_window.OnCommand(ID_TOGGLE_TRACKING);
}

std::optional<std::string> CMainWndDevices::CalibrationHash() const
{
    // An unset callback gives the same answer as no running calibration.
    return calibrationHash ? calibrationHash() : std::nullopt;
}

void CMainWndDevices::OnDomePosition(const std::string& tag, float pan, float tilt, float zoom, int status)
{
    // Without a sink the position is dropped.
    if (positionSink)
        positionSink(tag, pan, tilt, zoom, status);
}

void CMainWndDevices::SetMoveTimer()
{
    m_window.Timers().SetTimer(kTimerMove, kMovePeriodMs);
}

void CMainWndDevices::KillMoveTimer()
{
    m_window.Timers().KillTimer(kTimerMove);
}

void CMainWndDevices::KillKeyHeldTimer()
{
    m_window.Timers().KillTimer(kTimerKeyHeld);
}

void CMainWndDevices::SetAnnouncementTimer(std::int64_t delayMs)
{
    // The limit is applied in 64 bits before narrowing to UINT; otherwise a delay of 4294967301 ms
    // would wrap to 5 ms.
    if (delayMs < 0)
        m_window.Timers().KillTimer(kTimerAnnouncements);
    else
        m_window.Timers().SetTimer(kTimerAnnouncements,
                                   static_cast<UINT>(std::min<std::int64_t>(delayMs, CTimerSet::kMaxPeriodMs)));
}

bool CMainWndDevices::ShiftHeld() const
{
    // Tests one flag among those held, so with Ctrl+Shift both this and CtrlHeld are true.
    return CurrentKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

bool CMainWndDevices::CtrlHeld() const
{
    return CurrentKeyboardModifiers().testFlag(Qt::ControlModifier);
}

std::vector<std::string> CMainWndDevices::ComboTexts() const
{
    std::vector<std::string> texts;
    const QComboBox* combo = m_window.DeviceCombo();
    // Row order is kept, and toStdString gives UTF-8, so the texts compare directly with the
    // strings passed to FillCombo.
    for (int i = 0; i < combo->count(); ++i)
        texts.push_back(combo->itemText(i).toStdString());
    return texts;
}

int CMainWndDevices::ComboSelection() const
{
    return m_window.DeviceCombo()->currentIndex();
}

int CMainWndDevices::ComboItemData(int item) const
{
    const QVariant data = m_window.DeviceCombo()->itemData(item);
    // Missing data must become -1: toInt on an invalid value gives 0, which would name the first
    // device.
    return data.isValid() ? data.toInt() : -1;
}

int CMainWndDevices::ComboCount() const
{
    return m_window.DeviceCombo()->count();
}

void CMainWndDevices::FillCombo(const std::vector<std::string>& texts)
{
    QComboBox* combo = m_window.DeviceCombo();
    // Blocks only the combo box's own signals for this scope; the model's signals still reach it,
    // so the rows shown stay in step.
    const QSignalBlocker quiet(combo);
    m_comboModel->Reset(texts);
    // Set explicitly, so that no row is left selected after the reset, whatever the combo box
    // chose by itself.
    combo->setCurrentIndex(-1);
}

void CMainWndDevices::EditCombo(const std::vector<SComboRun>& runs)
{
    // The selection may shift while rows come and go; no signal reports it, and the caller selects
    // the right item afterwards.
    const QSignalBlocker quiet(m_window.DeviceCombo());
    m_comboModel->Apply(runs);
}

void CMainWndDevices::SizeComboDropDown()
{
    QComboBox* combo = m_window.DeviceCombo();
    const int widest = m_comboModel->WidestText(combo->font());
    const int scrollBar = combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Room for the text, a vertical scroll bar and 2 spare pixels: a widest text of 180 and a bar
    // of 16 give 198. It is a minimum, so a wider combo box is not narrowed.
    combo->view()->setMinimumWidth(widest + scrollBar + 2);
}

void CMainWndDevices::SelectComboItem(int item)
{
    const QSignalBlocker quiet(m_window.DeviceCombo());
    m_window.DeviceCombo()->setCurrentIndex(item);
}

void CMainWndDevices::EnablePad(bool enable)
{
    // Without a pad, the widget reserved for it carries the enabled state.
    if (m_pad)
        m_pad->Enable(enable);
    else
        m_window.PadHost()->setEnabled(enable);
}

void CMainWndDevices::EnableToolbarButtons(bool enable)
{
    (void)enable;
    // The hook takes no argument, so the requested state does not reach it.
    CallHook(m_window.Hooks().EnableToolbarButtons);
}

bool CMainWndDevices::WindowHasFocus() const
{
    return m_window.isActiveWindow();
}

void CMainWndDevices::FocusPad()
{
    if (m_pad)
        m_pad->Focus();
}

void CMainWndDevices::ReleasePadButton()
{
    if (m_pad)
        m_pad->ReleaseButton();
}

bool CMainWndDevices::PowerIndicator() const
{
    // A pad's own state wins; m_power answers only when there is no pad.
    return m_pad ? m_pad->PowerOn() : m_power;
}

void CMainWndDevices::SetPowerIndicator(bool on)
{
    m_power = on;
    if (m_pad)
        m_pad->SetPowerOn(on);
}

void CMainWndDevices::SetCameraMenuLook(bool on)
{
    if (m_pad)
        m_pad->SetCameraMenuLook(on);
}

bool CMainWndDevices::IsWindowEnabled() const
{
    return m_window.isEnabled();
}

void CMainWndDevices::EnableWindow(bool enable)
{
    m_window.setEnabled(enable);
}

std::optional<std::string> CMainWndDevices::AskDevicePassword(BusyForm form, const std::string& message)
{
    // A handler that is set takes the question before any dialog is built.
    if (m_ask)
        return m_ask->AskDevicePassword(form, message);
    CDeviceBusyDlg dialog(message, &m_window);
    // Cancel returns no value, which callers can tell from the empty hash of an empty password.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Hash();
}

std::optional<int> CMainWndDevices::AskNumber(unsigned stringId, int lo, int hi, int start)
{
    // There is no built-in dialog for this: without a handler it reads as Cancel, and the menu
    // command sends nothing. The preset and position questions work the same way.
    return m_ask ? m_ask->AskNumber(stringId, lo, hi, start) : std::nullopt;
}

bool CMainWndDevices::AskYesNo(unsigned stringId)
{
    if (m_ask)
        return m_ask->AskYesNo(stringId);
    // Registered before the prompt looks up its text by id. Closing the prompt in any way other
    // than Yes counts as No.
    RegisterDeviceBusyResources();
    return PromptMessageId(&m_window, ClientResources(), stringId, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

std::optional<std::pair<int, std::string>> CMainWndDevices::AskSavePreset(int start, bool numberFixed)
{
    return m_ask ? m_ask->AskSavePreset(start, numberFixed) : std::nullopt;
}

std::optional<int> CMainWndDevices::AskDeletePreset()
{
    return m_ask ? m_ask->AskDeletePreset() : std::nullopt;
}

std::optional<std::array<float, 3>> CMainWndDevices::AskPosition(const std::array<float, 3>& start, bool alternative)
{
    return m_ask ? m_ask->AskPosition(start, alternative) : std::nullopt;
}

void CMainWndDevices::RecordTemplate(int templateNumber, int device)
{
    if (m_ask)
        m_ask->RecordTemplate(templateNumber, device);
}

void CMainWndDevices::ShowMessage(const std::string& text)
{
    // Unlike the number questions, a message is still shown without a handler, through the plain
    // prompt, whose answer does not matter.
    if (m_ask)
        m_ask->ShowMessage(text);
    else
        (void)PromptMessage(&m_window, QString::fromStdString(text));
}
