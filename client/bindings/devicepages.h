#pragma once
// The device pages of the options sheet and their capture dialogs:
//   CJoystickPage (152) and CJoystickButtonDlg (153)  joystick buttons and hats (SDL2)
//   CMousePage (171) and CMouseButtonDlg (172)        mouse buttons and the wheel
//
// Bindings keep the DirectInput data offsets (platform/input): joystick buttons 48 + n;
// a hat direction as top byte 0x80 + direction (0..7, 45 degrees each) over the hat's
// offset; mouse buttons 12 + n; a stored mouse offset with the top bit set is a wheel
// direction (bit 30: backwards), shown but never captured.
//
// The joystick dialog reads the page's stick every 100 ms, one buffered event per tick.
// The mouse dialog takes the mouse buttons pressed inside itself from Qt: middle (14),
// back (15) and forward (16); left and right never bind, and buttons pressed elsewhere on
// the desktop are not seen.
//
// Threads: the GUI thread.

#include <QTimer>
#include <deque>
#include <functional>

#include "client/bindings/bindingpage.h"
#include "platform/input/inputdevice.h"
#include "platform/input/joystick.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

inline constexpr int kHatBindingFlag = 0x80;
inline constexpr DWORD kMouseWheelFlag = 0x80000000;
inline constexpr DWORD kMouseWheelBack = 0x40000000;

// The text of a stored joystick binding on the device: the object's name, "%s [%d]" for a
// hat direction; empty without a device, for no offset or an offset without an object.
std::string JoystickBindingText(int ofs, const IInputDevice* device);
// The same for a mouse binding ("%s [Back]" / "%s [Forward]" for a wheel direction).
std::string MouseBindingText(int ofs, const IInputDevice* device);

// What one joystick event binds: a button's offset, or a hat's direction (top byte 0x80 +
// value / 4500 over the hat's offset) with the value shown in degrees. Nothing for axes,
// objects the device lacks, a centred hat and hat values outside 0..35999.
struct SCapture {
    int ofs = -1;
    std::string text;
};
std::optional<SCapture> CaptureJoystickEvent(const InputEvent& event, const IInputDevice& device);
// The mouse offset of a Qt button (middle 14, back 15, forward 16); nothing for left,
// right and the others.
std::optional<int> MouseButtonOffset(Qt::MouseButton button);

class CJoystickButtonDlg : public CBindingDlg {
public:
    // device: the page's stick (may be null; nothing is captured then).
    CJoystickButtonDlg(SActionLists lists, IInputDevice* device, QWidget* parent = nullptr);
    SButtonBinding m_entry;
    std::vector<SButtonBinding> m_buttons;
    int m_index = -1;
    // Timer 1: reads one buffered event of the stick.
    void OnTimer();
    QString InputText() const;
    void accept() override;

protected:
    BOOL OnInitDialog() override;

private:
    IInputDevice* m_device;
    QLineEdit* m_input;
    QTimer m_timer;
    std::deque<InputEvent> m_pending;
};

class CMouseButtonDlg : public CBindingDlg {
public:
    CMouseButtonDlg(SActionLists lists, IInputDevice* device, QWidget* parent = nullptr);
    ~CMouseButtonDlg() override;
    SButtonBinding m_entry;
    std::vector<SButtonBinding> m_buttons;
    int m_index = -1;
    // A button pressed inside the dialog.
    void OnButton(Qt::MouseButton button);
    QString InputText() const;
    void accept() override;

protected:
    BOOL OnInitDialog() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IInputDevice* m_device;
    QLineEdit* m_input;
};

class CJoystickPage : public CBindingListPage {
public:
    explicit CJoystickPage(COptionsSheet& sheet, QWidget* parent = nullptr);
    ~CJoystickPage() override;
    SJoystickSettings m_joystick;
    // The page's stick; null for "Do not use joystick" or a stick that did not open.
    IInputDevice* Device() const { return m_device.get(); }
    QComboBox* DeviceCombo() const { return m_combo; }
    // Combo 1048 changed: releases the stick and opens the chosen one.
    void OnDeviceChanged();

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;
    int EntryCount() const override { return static_cast<int>(m_joystick.buttons.size()); }
    QStringList RowTexts(int row) const override;
    bool RunDialog(int index) override;
    void EraseEntries(const std::vector<int>& rows) override { EraseRows(m_joystick.buttons, rows); }

private:
    std::unique_ptr<JoystickSystem> m_system;
    std::vector<JoystickInstance> m_instances;
    std::unique_ptr<IInputDevice> m_device;
    QComboBox* m_combo;
};

class CMousePage : public CBindingListPage {
public:
    explicit CMousePage(COptionsSheet& sheet, QWidget* parent = nullptr);
    ~CMousePage() override;
    SMouseSettings m_mouse;
    // Opens the mouse when the page is first shown; the system mouse by default.
    std::function<std::unique_ptr<IInputDevice>()> m_openMouse;
    IInputDevice* Device() const { return m_device.get(); }

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;
    int EntryCount() const override { return static_cast<int>(m_mouse.buttons.size()); }
    QStringList RowTexts(int row) const override;
    bool RunDialog(int index) override;
    void EraseEntries(const std::vector<int>& rows) override { EraseRows(m_mouse.buttons, rows); }

private:
    std::unique_ptr<IInputDevice> m_device;
};
