/*
 * Tests the joystick and mouse binding pages and their capture dialogs. Virtual SDL sticks drive
 * the path from the joystick system through the page's device to the dialog's timer; a hand-made
 * stick covers the decoding of single events; a null mouse and synthetic Qt events cover the
 * mouse. A test attaches its stick and fills the page's settings before ShowPage, because the page
 * picks and opens its device when it is shown.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTreeWidget>
#include <SDL.h>

#include "client/bindings/bindingsresources.h"
#include "client/bindings/devicepages.h"
#include "optionstesting.h"
#include "platform/input/mousebuttons.h"

namespace {

// A virtual stick of SDL's, attached for the test's lifetime.
class VirtualStick {
public:
    VirtualStick(const char* name, Uint16 product)
    {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = 2;
        desc.nbuttons = 8;
        desc.nhats = 1;
        desc.vendor_id = 0x1209;
        desc.product_id = product;
        desc.name = name;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        m_handle = SDL_JoystickOpen(index);
        EXPECT_NE(m_handle, nullptr) << SDL_GetError();
        // A device index shifts as sticks come and go, so the instance id is kept to find this
        // stick again.
        m_id = SDL_JoystickInstanceID(m_handle);
    }
    ~VirtualStick()
    {
        // Detaching takes the current index, which is looked up by id. The handle is closed first,
        // and the loop ends at once because the indices change with the detach.
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == m_id) {
                SDL_JoystickClose(m_handle);
                SDL_JoystickDetachVirtual(i);
                return;
            }
    }
    // The setters only store a state; SDL turns it into input at its next joystick update, so a
    // test has to tick the dialog afterwards.
    void Button(int button, bool down) { SDL_JoystickSetVirtualButton(m_handle, button, down ? 1 : 0); }
    void Hat(Uint8 value) { SDL_JoystickSetVirtualHat(m_handle, 0, value); }
    void Axis(Sint16 value) { SDL_JoystickSetVirtualAxis(m_handle, 0, value); }

private:
    SDL_Joystick* m_handle = nullptr;
    SDL_JoystickID m_id = -1;
};

// The system is created before a test body attaches its stick and lives until after that stick is
// detached, as fixture members outlive the body's locals.
class DevicePages : public OptionsSheetTest {
protected:
    // SDL's joystick part stays up (and the virtual sticks with it) while a system lives.
    DevicePages() : m_system(JoystickSystem::Create()) {}
    std::unique_ptr<JoystickSystem> m_system;

    SActionLists Lists() const { return ActionListsOf(*m_sheet); }
    // The instance of the stick of that name as the system lists it.
    GUID InstanceOf(const std::string& name)
    {
        EXPECT_NE(m_system, nullptr);
        // EXPECT_NE only records the failure and carries on, so the null pointer needs a return of
        // its own.
        if (!m_system)
            return {};
        for (const JoystickInstance& stick : m_system->Enumerate())
            if (stick.name == name)
                return stick.instance;
        ADD_FAILURE() << name << " not listed";
        return {};
    }
    // Ticks the dialog's timer until the input changes or ten ticks pass.
    static void Tick(CJoystickButtonDlg& dialog)
    {
        // A tick reads one buffered event, and some events bind nothing, so several ticks may pass
        // before the input changes. An input that is to be ignored uses up all ten.
        const int before = dialog.m_entry.ofs;
        for (int i = 0; i < 10 && dialog.m_entry.ofs == before; ++i)
            dialog.OnTimer();
    }
};

TEST_F(DevicePages, JoystickPageListsTheStickAndSelectsItsGuid)
{
    VirtualStick stick("Bind stick", 0x0501);
    CJoystickPage& page = m_sheet->Joystick();
    // The GUID exists only once the stick is attached, and it has to be set before ShowPage, which
    // selects the combo entry by it.
    page.m_joystick.instance = InstanceOf("Bind stick");
    ShowPage(page);
    EXPECT_EQ(page.DeviceCombo()->itemText(0), "Do not use joystick");
    EXPECT_EQ(page.DeviceCombo()->currentText(), "Bind stick");
    ASSERT_NE(page.Device(), nullptr);
    EXPECT_TRUE(page.List()->isEnabled());
    EXPECT_TRUE(page.Control(IDC_JOY_THRESHOLD)->isEnabled());
    (void)GrabToFile(m_sheet.get(), "joystickpage");

    // Changing the index in code also runs the page's device change, which releases the stick.
    page.DeviceCombo()->setCurrentIndex(0);
    EXPECT_EQ(page.Device(), nullptr);
    EXPECT_FALSE(page.List()->isEnabled());
    EXPECT_FALSE(page.Control(IDC_JOY_INVERT_Y)->isEnabled());
    // Leaving the page saves the controls; the first combo entry is stored as the null GUID.
    ASSERT_TRUE(page.OnKillActive());
    EXPECT_EQ(page.m_joystick.instance, GUID{});
}

TEST_F(DevicePages, UnknownGuidSelectsDoNotUseJoystick)
{
    VirtualStick stick("Other stick", 0x0502);
    CJoystickPage& page = m_sheet->Joystick();
    page.m_joystick.instance = MakeGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    ShowPage(page);
    EXPECT_EQ(page.DeviceCombo()->currentIndex(), 0);
    EXPECT_EQ(page.Device(), nullptr);
    EXPECT_FALSE(page.List()->isEnabled());
    // The threshold is checked although no stick is chosen: 26 is one above the limit of 25.
    Edit(page, IDC_JOY_THRESHOLD)->setText("26");
    EXPECT_FALSE(page.OnKillActive());
    EXPECT_EQ(Messages(), (std::vector<std::string>{RangeMessage(0, 25)}));
}

TEST_F(DevicePages, JoystickDialogCapturesButtonsAndHatDirections)
{
    VirtualStick stick("Capture stick", 0x0503);
    CJoystickPage& page = m_sheet->Joystick();
    page.m_joystick.instance = InstanceOf("Capture stick");
    ShowPage(page);
    ASSERT_NE(page.Device(), nullptr);

    CJoystickButtonDlg dialog(Lists(), page.Device());
    dialog.show();
    EXPECT_EQ(dialog.InputText(), "<Press the joystick button>");
    stick.Axis(20000);   // axes bind nothing
    Tick(dialog);
    EXPECT_EQ(dialog.m_entry.ofs, -1);

    stick.Button(3, true);
    Tick(dialog);
    // Button 3 is stored as 48 + 3 = 51.
    EXPECT_EQ(dialog.m_entry.ofs, 51);
    EXPECT_EQ(dialog.InputText().toStdString(), page.Device()->ObjectAt(51)->name);

    stick.Hat(SDL_HAT_RIGHT);
    Tick(dialog);
    // Right is 9000 hundredths of a degree: 9000 / 4500 = 2, so the top byte is 0x80 + 2, and the
    // low word keeps the hat's offset.
    EXPECT_EQ(static_cast<DWORD>(dialog.m_entry.ofs) >> 24, 0x82U);
    EXPECT_EQ(static_cast<DWORD>(dialog.m_entry.ofs) & 0xFFFF, kJoyOffsetPov0);
    EXPECT_TRUE(dialog.InputText().endsWith(" [90]")) << dialog.InputText().toStdString();
    const int hat = dialog.m_entry.ofs;
    (void)GrabToFile(&dialog, "joybuttondlg");

    stick.Hat(SDL_HAT_CENTERED);   // a centred hat is no input
    Tick(dialog);
    EXPECT_EQ(dialog.m_entry.ofs, hat);

    // m_buttons is empty here, so the captured hat cannot clash with another entry.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The page shows a stored hat by its name and direction.
    EXPECT_EQ(JoystickBindingText(hat, page.Device()), page.Device()->ObjectAt(kJoyOffsetPov0)->name + " [90]");
}

// A device with one button and one hat, fed by hand.
class FakeStick : public IInputDevice {
public:
    // Succeeds without adding events; the test passes its events straight to CaptureJoystickEvent.
    bool ReadEvents(std::vector<InputEvent>&) override { return true; }
    bool Reacquire() override { return true; }
    std::vector<InputObject> Objects() const override { return {{kJoyOffsetPov0, "Hat"}, {48, "Trigger"}}; }
    std::optional<InputObject> ObjectAt(DWORD offset) const override
    {
        for (const InputObject& object : Objects())
            if (object.offset == offset)
                return object;
        return std::nullopt;
    }
    std::optional<DWORD> CurrentValue(DWORD) const override { return std::nullopt; }
};

TEST(JoystickCapture, HatValuesOutsideAFullTurnAndUnknownObjectsBindNothing)
{
    const FakeStick stick;
    struct Case {
        DWORD offset;
        DWORD value;
        std::optional<DWORD> ofs;
        const char* text;
    };
    // The direction is the value divided by 4500, rounded down: 35999 gives 7 and the text 359,
    // while 36000 would give an eighth direction and is refused. A button binds by its offset
    // alone, so its release (value 0) counts as well.
    const std::vector<Case> cases = {
        {kJoyOffsetPov0, 0, 0x80000000U | kJoyOffsetPov0, "Hat [0]"},
        {kJoyOffsetPov0, 4500, 0x81000000U | kJoyOffsetPov0, "Hat [45]"},
        {kJoyOffsetPov0, 35999, 0x87000000U | kJoyOffsetPov0, "Hat [359]"},
        {kJoyOffsetPov0, 36000, std::nullopt, ""},
        {kJoyOffsetPov0, 0x0001FFFF, std::nullopt, ""},   // centred in the low word
        {kJoyOffsetPov0, kJoyPovCentred, std::nullopt, ""},
        {kJoyOffsetPov0 + 4, 9000, std::nullopt, ""},     // a hat the stick lacks
        {48, 0x80, 48, "Trigger"},
        {48, 0, 48, "Trigger"},
        {49, 0x80, std::nullopt, ""},
        {kJoyOffsetX, 100, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "=" + std::to_string(c.value));
        const std::optional<SCapture> capture = CaptureJoystickEvent({c.offset, c.value}, stick);
        // Has to be an ASSERT: *c.ofs below may be read only when both sides hold a value.
        ASSERT_EQ(capture.has_value(), c.ofs.has_value());
        if (capture) {
            EXPECT_EQ(static_cast<DWORD>(capture->ofs), *c.ofs);
            EXPECT_EQ(capture->text, c.text);
        }
    }
    EXPECT_EQ(JoystickBindingText(-1, &stick), "");
    EXPECT_EQ(JoystickBindingText(48, nullptr), "");
    // A stored direction is turned back into degrees in steps of 45: 0x86 is direction 6, and 6 *
    // 45 = 270.
    EXPECT_EQ(JoystickBindingText(static_cast<int>(0x86000000U | kJoyOffsetPov0), &stick), "Hat [270]");
}

void Press(QWidget* widget, Qt::MouseButton button)
{
    // Qt's buttons argument is the state after the event, so the press includes the button and the
    // release passes NoButton. sendEvent delivers at once and runs the event filters, so the
    // result can be checked right after the call.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)), button,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

TEST_F(DevicePages, MouseDialogIgnoresLeftAndRightAndCapturesTheMiddleButton)
{
    const std::unique_ptr<IInputDevice> mouse = CreateNullMouseButtons();
    CMouseButtonDlg dialog(Lists(), mouse.get());
    dialog.show();
    EXPECT_EQ(dialog.InputText(), "<Click mouse button>");
    // Clicks go to the dialog and to a child control, since a press on either has to be treated
    // alike.
    for (QWidget* target : {static_cast<QWidget*>(&dialog), dialog.Control(IDC_CAPTURE)}) {
        Press(target, Qt::LeftButton);
        Press(target, Qt::RightButton);
    }
    EXPECT_EQ(dialog.m_entry.ofs, -1);
    EXPECT_EQ(dialog.InputText(), "<Click mouse button>");
    // Nothing is captured yet, so OK is refused with a message and the dialog can go on being
    // used.
    dialog.accept();
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Wrong parameter value"}));

    Press(dialog.Control(IDC_CAPTURE), Qt::MiddleButton);
    EXPECT_EQ(dialog.m_entry.ofs, 14);
    // Offset 14 is 12 + 2, hence the number in the name.
    EXPECT_EQ(dialog.InputText(), "Button 2");
    Press(&dialog, Qt::BackButton);
    EXPECT_EQ(dialog.m_entry.ofs, 15);
    Press(&dialog, Qt::ForwardButton);
    EXPECT_EQ(dialog.m_entry.ofs, 16);

    // Buttons of another window are not captured.
    QWidget other;
    other.show();
    Press(&other, Qt::MiddleButton);
    EXPECT_EQ(dialog.m_entry.ofs, 16);

    std::vector<SButtonBinding> buttons(1);
    buttons[0].ofs = 16;
    dialog.m_buttons = buttons;
    // With m_index still -1 the entry counts as new, so offset 16 in the list is a duplicate. With
    // index 0 it is that very entry, and the same offset is accepted.
    dialog.accept();
    EXPECT_EQ(Messages().back(), "This button is already used");
    dialog.m_index = 0;
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(DevicePages, MousePageNamesButtonsAndWheelDirections)
{
    CMousePage& page = m_sheet->Mouse();
    // Replaced before ShowPage, because the page opens its mouse when first shown and would take
    // the system mouse by default.
    page.m_openMouse = [] { return CreateNullMouseButtons(); };
    page.m_mouse.buttons.resize(3);
    page.m_mouse.buttons[0].ofs = 14;
    // The flags make this 0xC0000008: top bit for the wheel, bit 30 for backwards, and 8 for the
    // wheel's own offset. The next entry lacks bit 30 and reads as forward.
    page.m_mouse.buttons[1].ofs = static_cast<int>(kMouseWheelFlag | kMouseWheelBack | 8);
    page.m_mouse.buttons[2].ofs = static_cast<int>(kMouseWheelFlag | 8);
    ShowPage(page);
    ASSERT_EQ(page.List()->topLevelItemCount(), 3);
    EXPECT_EQ(page.List()->topLevelItem(0)->text(0), "Button 2");
    EXPECT_EQ(page.List()->topLevelItem(1)->text(0), "Wheel [Back]");
    EXPECT_EQ(page.List()->topLevelItem(2)->text(0), "Wheel [Forward]");
    EXPECT_TRUE(page.List()->isEnabled());
    (void)GrabToFile(m_sheet.get(), "mousepage");
    auto* function = dynamic_cast<QComboBox*>(page.Control(IDC_WHEEL_FUNC));
    EXPECT_EQ(function->count(), 4);
    EXPECT_EQ(function->currentText(), "Zoom in");
    // One above the upper limit of 5000, so the page refuses to be left.
    Edit(page, IDC_WHEEL_TIME)->setText("5001");
    EXPECT_FALSE(page.OnKillActive());
    EXPECT_EQ(Messages(), (std::vector<std::string>{RangeMessage(50, 5000)}));
}

TEST_F(DevicePages, MousePageWithoutAMouseDisablesItsList)
{
    CMousePage& page = m_sheet->Mouse();
    page.m_openMouse = [] { return std::unique_ptr<IInputDevice>(); };
    page.m_mouse.buttons.resize(1);
    page.m_mouse.buttons[0].ofs = 14;
    ShowPage(page);
    EXPECT_FALSE(page.List()->isEnabled());
    EXPECT_FALSE(page.Control(IDC_BIND_ADD)->isEnabled());
    // The row stays in the list, but without a device there is no object to name it, so its text
    // is empty.
    EXPECT_EQ(page.List()->topLevelItem(0)->text(0), "");
}

}  // namespace
