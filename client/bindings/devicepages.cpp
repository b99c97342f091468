/*
 * Lets joystick and mouse buttons be bound to actions: two options pages list the bindings, and a
 * dialog for each kind of device captures the button. A binding holds its input as one int, a
 * device object's offset with optional flag bits in the high part, or -1 for none; the text
 * functions turn it back into a name by asking the device. The joystick dialog polls its device on
 * a timer, while the mouse dialog watches the application's own click events. Each page owns its
 * device, lends it to the dialog, and opens it before the list is filled.
 */
#include "client/bindings/devicepages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "client/actions/actiontables.h"
#include "client/bindings/bindingsresources.h"
#include "client/settings/options/optionsresources.h"
#include "platform/input/mousebuttons.h"

namespace {

constexpr DWORD kHatLowMask = 0xFFFF;
constexpr DWORD kMaxHatValue = 35999;   // hundredths of a degree below a full turn
constexpr int kCaptureMs = 100;

std::string ObjectName(const IInputDevice* device, DWORD offset)
{
    if (device == nullptr)
        return {};
    const std::optional<InputObject> object = device->ObjectAt(offset);
    return object ? object->name : std::string();
}

QString DeviceActionCell(const SAction& action)
{
    return QString::fromStdString(GetActionText(action));
}

bool IsJoystickButton(DWORD offset)
{
    return offset >= kJoyOffsetButton0 && offset < kJoyOffsetButton0 + kJoyButtonCount;
}

bool IsJoystickHat(DWORD offset)
{
    return offset >= kJoyOffsetPov0 && offset < kJoyOffsetButton0 && (offset - kJoyOffsetPov0) % 4 == 0;
}

// The capture edit's text for a stored binding, or the dialog's prompt (item -3).
QString CaptureText(const CResDialog& dialog, const std::string& text)
{
    return text.empty() ? dialog.ItemText(-3) : QString::fromStdString(text);
}

// The edit only displays the capture: read-only and without focus, it takes no typing and leaves
// the keyboard focus to the other controls. It fills grid row 0, which is why both dialogs call
// FinishLayout(1).
QLineEdit* AddCaptureRow(CResDialog& dialog, QGridLayout* grid)
{
    grid->addWidget(new QLabel(dialog.ItemText(-2), &dialog), 0, 0);
    auto* edit = dialog.Register(IDC_CAPTURE, new QLineEdit(&dialog));
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    grid->addWidget(edit, 0, 1, 1, 3);
    return edit;
}

// Takes a captured button: refused when no button was captured or another entry has it.
bool CheckCapturedButton(CDataExchange& dx, const std::vector<SButtonBinding>& buttons, int index, int ofs,
                         const CResDialog& dialog)
{
    // Tested before the duplicate search, so a button not yet captured is reported as a wrong
    // parameter and never as one already used.
    if (ofs == -1) {
        dx.Fail(IDC_CAPTURE, dialog.ModuleString(IDS_WRONG_PARAMETER));
        return false;
    }
    if (ButtonUsed(buttons, index, ofs)) {
        dx.Fail(IDC_CAPTURE, dialog.ModuleString(IDS_BUTTON_USED));
        return false;
    }
    return true;
}

}  // namespace

// A hat binding has bit 31 set, the direction in bits 24 to 30 in steps of 45 degrees, and the
// offset in the low word. For 0x82000020 the name is that of the object at 0x20 and the suffix is
// 2 * 45, "[90]". -1 has to be caught first: with all its bits set it would pass for a hat.
std::string JoystickBindingText(int ofs, const IInputDevice* device)
{
    if (device == nullptr || ofs == -1)
        return {};
    const auto value = static_cast<DWORD>(ofs);
    if ((value & 0x80000000U) != 0) {
        const std::string name = ObjectName(device, value & kHatLowMask);
        if (name.empty())
            return {};
        return name + " [" + std::to_string(((value >> 24) & 0x7F) * 45) + "]";
    }
    return ObjectName(device, value);
}

// Wheel bindings carry kMouseWheelFlag, and kMouseWheelBack picks the suffix. They are only shown
// here: the capture in the mouse dialog yields plain button offsets.
std::string MouseBindingText(int ofs, const IInputDevice* device)
{
    if (device == nullptr || ofs == -1)
        return {};
    const auto value = static_cast<DWORD>(ofs);
    if ((value & kMouseWheelFlag) != 0) {
        std::string name = ObjectName(device, value & kHatLowMask);
        if (name.empty())
            name = ObjectName(device, 8);   // the wheel axis
        if (name.empty())
            return {};
        return name + ((value & kMouseWheelBack) != 0 ? " [Back]" : " [Forward]");
    }
    return ObjectName(device, value);
}

std::optional<SCapture> CaptureJoystickEvent(const InputEvent& event, const IInputDevice& device)
{
    if (IsJoystickButton(event.offset)) {
        std::string name = ObjectName(&device, event.offset);
        if (name.empty())
            return std::nullopt;
        return SCapture{static_cast<int>(event.offset), std::move(name)};
    }
    if (!IsJoystickHat(event.offset))
        return std::nullopt;   // axes do not bind
    // Centred (low word 0xFFFF) binds nothing, and neither does a value past a full turn.
    if ((event.value & kHatLowMask) == kHatLowMask || event.value > kMaxHatValue)
        return std::nullopt;
    const std::string name = ObjectName(&device, event.offset);
    if (name.empty())
        return std::nullopt;
    // Whole steps of 45 degrees, rounded down: 9000 / 4500 is 2, and the largest value let
    // through, 35999, gives 7.
    const DWORD direction = event.value / 4500;
    // The direction goes into the top byte with the flag and the hat's offset stays below, the
    // layout that JoystickBindingText reads. A value of 9000 shows as "[90]".
    const DWORD ofs = ((kHatBindingFlag + direction) << 24) | event.offset;
    return SCapture{static_cast<int>(ofs), name + " [" + std::to_string(event.value / 100) + "]"};
}

// The left and right buttons fall to the default, so the clicks that operate the dialog never
// become a binding.
std::optional<int> MouseButtonOffset(Qt::MouseButton button)
{
    switch (button) {
    case Qt::MiddleButton: return static_cast<int>(kMouseOffsetButton0) + 2;
    case Qt::BackButton: return static_cast<int>(kMouseOffsetButton0) + 3;
    case Qt::ForwardButton: return static_cast<int>(kMouseOffsetButton0) + 4;
    default: return std::nullopt;
    }
}

// ---- joystick button dialog ----------------------------------------------------------------

CJoystickButtonDlg::CJoystickButtonDlg(SActionLists lists, IInputDevice* device, QWidget* parent)
    : CBindingDlg(IDD_JOYBUTTON, kBindingChoices, std::move(lists), parent), m_device(device)
{
    m_input = AddCaptureRow(*this, Grid());
    FinishLayout(1);
    m_timer.setInterval(kCaptureMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
}

BOOL CJoystickButtonDlg::OnInitDialog()
{
    m_input->setText(CaptureText(*this, JoystickBindingText(m_entry.ofs, m_device)));
    Chooser().Show(m_entry.action);
    if (m_device != nullptr) {
        // Events from before the dialog opened bind nothing.
        std::vector<InputEvent> stale;
        (void)m_device->ReadEvents(stale);
        m_timer.start();
    }
    return CBindingDlg::OnInitDialog();
}

void CJoystickButtonDlg::OnTimer()
{
    if (m_device == nullptr)
        return;
    std::vector<InputEvent> events;
    if (!m_device->ReadEvents(events))
        (void)m_device->Reacquire();
    m_pending.insert(m_pending.end(), events.begin(), events.end());
    // Like a four-event device buffer: the oldest beyond four are lost.
    while (m_pending.size() > 4)
        m_pending.pop_front();
    if (m_pending.empty())
        return;
    // One event per tick, so four queued events take four ticks. The last one that captures
    // something decides the binding; an axis event uses up its turn and changes nothing.
    const InputEvent event = m_pending.front();
    m_pending.pop_front();
    if (const std::optional<SCapture> capture = CaptureJoystickEvent(event, *m_device)) {
        m_entry.ofs = capture->ofs;
        m_input->setText(QString::fromStdString(capture->text));
    }
}

QString CJoystickButtonDlg::InputText() const
{
    return m_input->text();
}

// The action is taken into a copy, so a failed exchange leaves m_entry.action as it was. Either
// failure returns with the dialog open and the timer still running, so another button can be
// captured. Only QDialog::accept() at the end makes exec() return Accepted, on which
// EditBindingEntry stores the entry.
void CJoystickButtonDlg::accept()
{
    CDataExchange dx(this, TRUE);
    if (!CheckCapturedButton(dx, m_buttons, m_index, m_entry.ofs, *this))
        return;
    SAction action = m_entry.action;
    if (!Chooser().Take(dx, action))
        return;
    m_entry.action = action;
    m_timer.stop();
    QDialog::accept();
}

// ---- mouse button dialog -------------------------------------------------------------------

CMouseButtonDlg::CMouseButtonDlg(SActionLists lists, IInputDevice* device, QWidget* parent)
    : CBindingDlg(IDD_MOUSEBUTTON, kBindingChoices, std::move(lists), parent), m_device(device)
{
    m_input = AddCaptureRow(*this, Grid());
    FinishLayout(1);
}

// Taking the filter off here keeps application events away from the dialog while its base parts
// are destroyed. Qt ignores the removal of a filter that was never installed, so a dialog that was
// never opened needs no special case.
CMouseButtonDlg::~CMouseButtonDlg()
{
    qApp->removeEventFilter(this);
}

BOOL CMouseButtonDlg::OnInitDialog()
{
    m_input->setText(CaptureText(*this, MouseBindingText(m_entry.ofs, m_device)));
    Chooser().Show(m_entry.action);
    qApp->installEventFilter(this);
    return CBindingDlg::OnInitDialog();
}

// Clicks go to the child under the pointer, so the filter sits on the application and sees presses
// in other windows too, a combo's popup list among them. Only those inside this dialog count. The
// result is the base's, so the capture itself swallows no click.
bool CMouseButtonDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && widget->window() == this)
            OnButton(static_cast<QMouseEvent*>(event)->button());
    }
    return CBindingDlg::eventFilter(watched, event);
}

void CMouseButtonDlg::OnButton(Qt::MouseButton button)
{
    const std::optional<int> ofs = MouseButtonOffset(button);
    if (!ofs)
        return;
    m_entry.ofs = *ofs;
    std::string name = MouseBindingText(*ofs, m_device);
    // Without a name from the device the button is numbered from kMouseOffsetButton0: the middle
    // button shows as "Button 2".
    if (name.empty())
        name = "Button " + std::to_string(*ofs - static_cast<int>(kMouseOffsetButton0));
    m_input->setText(QString::fromStdString(name));
}

QString CMouseButtonDlg::InputText() const
{
    return m_input->text();
}

void CMouseButtonDlg::accept()
{
    CDataExchange dx(this, TRUE);
    if (!CheckCapturedButton(dx, m_buttons, m_index, m_entry.ofs, *this))
        return;
    SAction action = m_entry.action;
    if (!Chooser().Take(dx, action))
        return;
    m_entry.action = action;
    QDialog::accept();
}

// ---- joystick page -------------------------------------------------------------------------

CJoystickPage::CJoystickPage(COptionsSheet& sheet, QWidget* parent) : CBindingListPage(IDD_JOYSTICK, sheet, parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(ItemText(-2), this));
    m_combo = Register(IDC_JOY_DEVICE, new QComboBox(this));
    row->addWidget(m_combo, 1);
    layout->addLayout(row);
    connect(m_combo, &QComboBox::currentIndexChanged, this, [this] { OnDeviceChanged(); });
    layout->addWidget(Register(IDC_JOY_INVERT_Y, new QCheckBox(ItemText(IDC_JOY_INVERT_Y), this)));
    layout->addWidget(Register(IDC_JOY_KEY_SPEED, new QCheckBox(ItemText(IDC_JOY_KEY_SPEED), this)));
    auto* zone = new QHBoxLayout;
    // Registered, unlike the label of the device combo, so that OnDeviceChanged can disable it
    // together with its edit.
    zone->addWidget(Register(-3, new QLabel(ItemText(-3), this)));
    zone->addWidget(Register(IDC_JOY_THRESHOLD, new QLineEdit(this)));
    zone->addStretch();
    layout->addLayout(zone);
    layout->addLayout(MakeListBlock(QStringLiteral("Button"), false, IDC_BIND_EDIT2));
}

CJoystickPage::~CJoystickPage()
{
    // The stick goes before the system that opened it.
    m_device.reset();
    m_system.reset();
}

BOOL CJoystickPage::OnInitDialog()
{
    m_system = JoystickSystem::Create();
    if (m_system)
        m_instances = m_system->Enumerate();
    {
        // Adding the first item moves the combo's index from -1 to 0, which would run
        // OnDeviceChanged halfway through the filling. The signals stay blocked, and the one call
        // after this block opens the selected stick.
        const QSignalBlocker blocker(m_combo);
        m_combo->clear();
        m_combo->addItem(ModuleString(IDS_NO_JOYSTICK));
        int select = 0;
        // Row 0 is "Do not use joystick", so instance i sits in row i + 1: a match at
        // m_instances[1] selects row 2. Without a match, or without a joystick system, row 0 stays
        // selected.
        for (std::size_t i = 0; i < m_instances.size(); ++i) {
            m_combo->addItem(QString::fromStdString(m_instances[i].name));
            if (select == 0 && m_instances[i].instance == m_joystick.instance)
                select = static_cast<int>(i) + 1;
        }
        m_combo->setCurrentIndex(select);
    }
    OnDeviceChanged();
    return CBindingListPage::OnInitDialog();
}

void CJoystickPage::OnDeviceChanged()
{
    // The old stick is released before the next is opened. Row 0 opens none, and without a stick
    // everything but the device combo is disabled.
    m_device.reset();
    const int index = m_combo->currentIndex();
    if (m_system && index > 0 && static_cast<std::size_t>(index) <= m_instances.size())
        m_device = m_system->Open(m_instances[static_cast<std::size_t>(index) - 1].instance);
    for (int id : {IDC_JOY_INVERT_Y, IDC_JOY_KEY_SPEED, -3, IDC_JOY_THRESHOLD, IDC_BIND_LIST, IDC_BIND_ADD,
                   IDC_BIND_EDIT2, IDC_BIND_DELETE})
        Control(id)->setEnabled(m_device != nullptr);
    if (Created() || List()->topLevelItemCount() > 0)
        Refill();   // the names come from the stick
}

void CJoystickPage::DoDataExchange(CDataExchange& dx)
{
    DDX_Check(dx, IDC_JOY_INVERT_Y, m_joystick.invertY);
    DDX_Check(dx, IDC_JOY_KEY_SPEED, m_joystick.useKeySpeed);
    DDX_Text(dx, IDC_JOY_THRESHOLD, m_joystick.threshold);
    DDV_MinMaxInt(dx, IDC_JOY_THRESHOLD, m_joystick.threshold, 0, 25);
    // The combo holds a row while the settings hold an instance, so it is translated by hand, when
    // saving and only after the fields above have passed. Row 2 stores m_instances[1].instance;
    // row 0 stores GUID{}.
    if (dx.m_bSaveAndValidate && !dx.Failed()) {
        const int index = m_combo->currentIndex();
        m_joystick.instance = index > 0 && static_cast<std::size_t>(index) <= m_instances.size()
                                  ? m_instances[static_cast<std::size_t>(index) - 1].instance
                                  : GUID{};
    }
}

QStringList CJoystickPage::RowTexts(int row) const
{
    const SButtonBinding& button = m_joystick.buttons[static_cast<std::size_t>(row)];
    return {QString::fromStdString(JoystickBindingText(button.ofs, m_device.get())), DeviceActionCell(button.action)};
}

bool CJoystickPage::RunDialog(int index)
{
    CJoystickButtonDlg dialog(ActionListsOf(Sheet()), m_device.get(), this);
    return EditBindingEntry(dialog, &CJoystickButtonDlg::m_entry, &CJoystickButtonDlg::m_buttons, m_joystick.buttons, index);
}

// ---- mouse page ----------------------------------------------------------------------------

CMousePage::CMousePage(COptionsSheet& sheet, QWidget* parent) : CBindingListPage(IDD_MOUSE, sheet, parent)
{
    m_openMouse = [] { return CreateSystemMouseButtons(); };
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(MakeListBlock(QStringLiteral("Button"), false, IDC_BIND_EDIT2));
    auto* wheel = new QGridLayout;
    wheel->addWidget(new QLabel(ItemText(-2), this), 0, 0, 1, 2);
    wheel->addWidget(new QLabel(ItemText(-3), this), 1, 0);
    auto* function = Register(IDC_WHEEL_FUNC, new QComboBox(this));
    // The row number is what DDX_CBIndex exchanges with wheelFunc, so the order of the four
    // strings is part of the stored setting: row 2 is "Turn".
    for (UINT i = 0; i < 4; ++i)
        function->addItem(ModuleString(IDS_WHEEL_FIRST + i));
    wheel->addWidget(function, 1, 1);
    wheel->addWidget(new QLabel(ItemText(-4), this), 2, 0);
    wheel->addWidget(Register(IDC_WHEEL_TIME, new QLineEdit(this)), 2, 1);
    layout->addLayout(wheel);
    layout->addWidget(Register(IDC_MOUSE_LOCAL, new QCheckBox(ItemText(IDC_MOUSE_LOCAL), this)));
}

CMousePage::~CMousePage() = default;

BOOL CMousePage::OnInitDialog()
{
    // A device that is already open is kept. Without one only the list and its buttons are
    // disabled; the wheel settings and the check box stay usable.
    if (!m_device && m_openMouse)
        m_device = m_openMouse();
    for (int id : {IDC_BIND_LIST, IDC_BIND_ADD, IDC_BIND_EDIT2, IDC_BIND_DELETE})
        Control(id)->setEnabled(m_device != nullptr);
    return CBindingListPage::OnInitDialog();
}

void CMousePage::DoDataExchange(CDataExchange& dx)
{
    DDX_CBIndex(dx, IDC_WHEEL_FUNC, m_mouse.wheelFunc);
    DDX_Text(dx, IDC_WHEEL_TIME, m_mouse.wheelTime);
    DDV_MinMaxInt(dx, IDC_WHEEL_TIME, m_mouse.wheelTime, 50, 5000);
    DDX_Check(dx, IDC_MOUSE_LOCAL, m_mouse.local);
}

QStringList CMousePage::RowTexts(int row) const
{
    const SButtonBinding& button = m_mouse.buttons[static_cast<std::size_t>(row)];
    return {QString::fromStdString(MouseBindingText(button.ofs, m_device.get())), DeviceActionCell(button.action)};
}

bool CMousePage::RunDialog(int index)
{
    CMouseButtonDlg dialog(ActionListsOf(Sheet()), m_device.get(), this);
    return EditBindingEntry(dialog, &CMouseButtonDlg::m_entry, &CMouseButtonDlg::m_buttons, m_mouse.buttons, index);
}
