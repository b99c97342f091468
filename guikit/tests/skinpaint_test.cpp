// Subclasser chains and the dialog skin painter offscreen.

#include <QBuffer>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include "guikit/skinpaint.h"
#include "testsupport/offscreen.h"
#include "platform/ui/resources.h"

namespace guikit_paint_test {

// Checks the chains of event handlers hung on a widget, and the painter that uses them to show a
// dialog's skin behind its controls. An event goes to the newest handler first; Default hands it
// to the next older one and at last to the widget, and a handler that returns true without Default
// keeps it from the widget. The chain tests read that path from a shared log, the widget's counter
// and the chain length. The painter test looks at a grabbed picture and at which controls carry a
// handler.
class SubclassTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureOffscreenApplication(); }
};

// Records what it sees; optionally handles (swallows) events of one type.
class Recorder : public CWindowSubclasser {
public:
    // The log is held by reference and shared, so it has to outlive the recorders; its order is
    // the order in which they were called.
    Recorder(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    std::function<bool(QEvent*)> onEvent;

protected:
    bool WindowProc(QEvent* event) override
    {
        // Qt sends widgets events of its own as well. They pass through unlogged, so the log holds
        // only what Send caused.
        if (event->type() != QEvent::User)
            return Default(event);
        m_log.push_back(m_name);
        // Returned straight through: the closure may delete this recorder, so no member may be
        // used after the call.
        if (onEvent)
            return onEvent(event);
        return Default(event);
    }

public:
    // Lets a closure outside the class pass the event down the chain.
    bool CallDefault(QEvent* event) { return Default(event); }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

class Target : public QWidget {
public:
    // Counts the user events that get past all handlers to the widget itself.
    int seen = 0;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            ++seen;
        return QWidget::event(e);
    }
};

void Send(QWidget* widget)
{
    QEvent event(QEvent::User);
    // sendEvent delivers before it returns, so the checks can follow at once and the event may
    // live on the stack.
    QCoreApplication::sendEvent(widget, &event);
}

TEST_F(SubclassTest, NewestFirstDefaultReachesOlderThenTheWidget)
{
    Target widget;
    std::vector<std::string> log;
    Recorder older(log, "older");
    Recorder newer(log, "newer");
    ASSERT_TRUE(older.Attach(&widget));
    ASSERT_TRUE(newer.Attach(&widget));
    // Attaching to null is refused and leaves the existing link alone: the next event still
    // reaches this recorder.
    EXPECT_FALSE(older.Attach(nullptr));
    Send(&widget);
    EXPECT_EQ(log, (std::vector<std::string>{"newer", "older"}));
    EXPECT_EQ(widget.seen, 1);
    EXPECT_EQ(CWindowSubclasser::ChainLength(&widget), 2);

    // The older one goes first: the newer one still reaches the widget.
    EXPECT_EQ(older.Detach(), &widget);
    // A second Detach finds no widget and answers null.
    EXPECT_EQ(older.Detach(), nullptr);
    log.clear();
    Send(&widget);
    EXPECT_EQ(log, (std::vector<std::string>{"newer"}));
    EXPECT_EQ(widget.seen, 2);
    EXPECT_EQ(CWindowSubclasser::ChainLength(&widget), 1);

    // A handler that swallows the event keeps it from the widget.
    newer.onEvent = [](QEvent*) { return true; };
    Send(&widget);
    EXPECT_EQ(widget.seen, 2);
}

TEST_F(SubclassTest, DeletedDuringItsWidgetsEventIsSkippedAndUnlinkedAfterwards)
{
    Target widget;
    std::vector<std::string> log;
    // On the heap, because these two are deleted while the event is on its way through the chain.
    auto* bottom = new Recorder(log, "bottom");
    auto* middle = new Recorder(log, "middle");
    Recorder top(log, "top");
    ASSERT_TRUE(bottom->Attach(&widget));
    ASSERT_TRUE(middle->Attach(&widget));
    ASSERT_TRUE(top.Attach(&widget));
    // The top one deletes the one below it, then passes the event on; the middle one
    // deletes itself while it handles the event.
    top.onEvent = [&](QEvent* e) {
        // Deleted before its turn, so its name must not appear in the log.
        delete bottom;
        bottom = nullptr;
        EXPECT_FALSE(top.Attach(&widget));   // no re-attach inside its widget's event
        return top.CallDefault(e);
    };
    middle->onEvent = [&](QEvent*) {
        // The closure goes with its owner: take what it needs before the delete.
        Recorder*& slot = middle;
        // Destroys the recorder and with it the closure now running. Only the local reference to
        // the test's own pointer is used afterwards, not the closure's captures.
        delete slot;
        slot = nullptr;
        return false;
    };
    Send(&widget);
    EXPECT_EQ(log, (std::vector<std::string>{"top", "middle"}));
    // The middle recorder returned false without calling Default, and the event still reached the
    // widget, exactly once.
    EXPECT_EQ(widget.seen, 1);
    // Both deleted recorders are out of the chain once the event is over; the second Send shows
    // that the rest still works.
    EXPECT_EQ(CWindowSubclasser::ChainLength(&widget), 1);
    top.onEvent = nullptr;
    log.clear();
    Send(&widget);
    EXPECT_EQ(log, (std::vector<std::string>{"top"}));
    EXPECT_EQ(widget.seen, 2);
}

TEST_F(SubclassTest, WidgetGoneLeavesItsSubclassersDetached)
{
    std::vector<std::string> log;
    // Declared outside the block, so that it outlives the widget it is attached to.
    Recorder a(log, "a");
    CSkinPaint painter;
    {
        QWidget parent;
        auto* child = new QWidget(&parent);
        ASSERT_TRUE(a.Attach(child));
        // The only subclasser on the child is a Recorder, so a search by the painter's type tag
        // finds nothing.
        EXPECT_EQ(CWindowSubclasser::FindSubclasser(child, &CSkinPaint::kTypeTag), nullptr);
    }
    // The link is cleared when the widget goes, so a later Detach has no dead pointer to follow.
    EXPECT_EQ(a.Window(), nullptr);
    EXPECT_EQ(a.Detach(), nullptr);
}

class SkinPaintTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        EnsureOffscreenApplication();
        QImage skin(100, 50, QImage::Format_RGB32);
        skin.fill(kSkin);
        // Every tenth column is a darker line, so the skin has two colours and a sample may hit
        // either; isSkin accepts both.
        for (int x = 0; x < 100; x += 10)
            for (int y = 0; y < 50; ++y)
                skin.setPixel(x, y, qRgb(20, 90, 60));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        skin.save(&buffer, "PNG");
        s_module = RegisterResourceModule(u"guikit_paint_test", u"guikit_paint_test.so",
                                          {MakeBitmapItem(1356, 0, std::vector<BYTE>(bytes.begin(), bytes.end()))});
    }
    void SetUp() override { SetSkinResourceModule(s_module); }
    void TearDown() override { SetSkinResourceModule(nullptr); }

    static constexpr QRgb kSkin = qRgb(40, 160, 110);
    static inline HMODULE s_module = nullptr;
};

TEST_F(SkinPaintTest, SkinShowsBehindPlainControlsOnly)
{
    QDialog dialog;
    dialog.resize(320, 200);
    auto* label = new QLabel("Label", &dialog);
    label->setGeometry(10, 10, 120, 20);
    auto* check = new QCheckBox("Check", &dialog);
    check->setGeometry(10, 40, 120, 20);
    auto* group = new QGroupBox("Group", &dialog);
    group->setGeometry(150, 10, 160, 90);
    // A child of the group box, not of the dialog: the count of 5 shows that nested controls are
    // found too.
    auto* radio = new QRadioButton("Radio", group);
    radio->setGeometry(10, 30, 100, 20);
    auto* push = new QPushButton("Push", &dialog);
    push->setGeometry(10, 120, 100, 28);
    auto* edit = new QLineEdit("Edit", &dialog);
    edit->setGeometry(150, 120, 100, 24);
    auto* plain = new QLabel("No skin", &dialog);
    plain->setProperty(kNoSkinProperty, true);
    plain->setGeometry(10, 160, 120, 20);

    CDlgSkinPaint paint;
    // The module has no bitmap 9999, so Create fails. The dialog can still be given a painter by
    // the next line.
    EXPECT_FALSE(CDlgSkinPaint().Create(&dialog, 9999));
    ASSERT_TRUE(paint.Create(&dialog, 1356));
    EXPECT_EQ(paint.SkinChildren(), 5);   // label, check box, group box, its radio, edit
    EXPECT_NE(CWindowSubclasser::FindSubclasser(label, &CSkinPaint::kTypeTag), nullptr);
    EXPECT_EQ(CWindowSubclasser::FindSubclasser(push, &CSkinPaint::kTypeTag), nullptr);
    EXPECT_EQ(CWindowSubclasser::FindSubclasser(plain, &CSkinPaint::kTypeTag), nullptr);
    dialog.show();
    const QImage shot = dialog.grab().toImage();
    GrabToFile(&dialog, "guikit_dialog_skin");
    const auto isSkin = [&](int x, int y) {
        // The group box lays a faint shade of its own over what is behind it.
        const QRgb p = shot.pixel(x, y);
        // Allows a difference of 8 per channel, enough for the group box's shade but far too
        // little to mix up the two skin colours.
        const auto near = [p](QRgb c) {
            return std::abs(qRed(p) - qRed(c)) <= 8 && std::abs(qGreen(p) - qGreen(c)) <= 8 &&
                   std::abs(qBlue(p) - qBlue(c)) <= 8;
        };
        return near(kSkin) || near(qRgb(20, 90, 60));
    };
    // The label covers x 10 to 129, so 125 is still inside it but clear of the text.
    EXPECT_TRUE(isSkin(125, 15));    // label, right of its text
    EXPECT_TRUE(isSkin(125, 45));    // check box, right of its text
    EXPECT_TRUE(isSkin(295, 60));    // group box inside
    EXPECT_TRUE(isSkin(200, 180));   // the dialog itself
    EXPECT_FALSE(isSkin(60, 122));   // push button
    // The edit is among the 5 children counted above, yet it keeps a background of its own.
    EXPECT_FALSE(isSkin(240, 132));  // edit
    EXPECT_FALSE(isSkin(125, 170));  // "kep.noskin" label
    // Takes the painter off the controls while they still exist, so the label no longer carries
    // one.
    paint.RemoveChildren();
    EXPECT_EQ(paint.ChildCount(), 0);
    EXPECT_EQ(CWindowSubclasser::FindSubclasser(label, &CSkinPaint::kTypeTag), nullptr);
}

}  // namespace guikit_paint_test
