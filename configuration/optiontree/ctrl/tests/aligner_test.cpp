// Window aligners: the anchor arithmetic for every anchor set, one counted parent hook per
// parent, re-attaching, handlers that run before the parent's own resize handling, and
// windows or parents that die first.

#include <QApplication>
#include <QResizeEvent>

#include <gtest/gtest.h>

#include "configuration/optiontree/ctrl/aligner.h"
#include "testsupport/offscreen.h"

namespace AlignerTest {

using namespace Align;

// Records where its child stood when the parent's own resize handler ran.
class RecordingParent : public QWidget {
public:
    QRect childSeen;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        if (auto* child = findChild<QWidget*>())
            childSeen = child->geometry();
        QWidget::resizeEvent(event);
    }
};

class Aligners : public OffscreenTest {
protected:
    void SetUp() override
    {
        parent = std::make_unique<RecordingParent>();
        parent->resize(400, 300);
        child = new QWidget(parent.get());
        child->setGeometry(10, 20, 100, 50);
        parent->show();
        QApplication::processEvents();
    }
    std::unique_ptr<RecordingParent> parent;
    QWidget* child = nullptr;
};

TEST_F(Aligners, AnchorsKeepTheirDistances)
{
    // The parent grows by 100 x 60 and then shrinks to 50 x 40.
    const struct {
        unsigned anchors;
        QRect grown;
        QRect shrunk;
    } cases[] = {
        {kLeft | kRight | kTop | kBottom, {10, 20, 200, 110}, {10, 20, 0, 0}},
        {kRight | kBottom, {110, 80, 100, 50}, {-340, -240, 100, 50}},
        {kLeft | kTop, {10, 20, 100, 50}, {10, 20, 100, 50}},
        {0, {10, 20, 100, 50}, {10, 20, 100, 50}},
        {kRight, {110, 20, 100, 50}, {-340, 20, 100, 50}},
        {kBottom, {10, 80, 100, 50}, {10, -240, 100, 50}},
        {kLeft | kRight, {10, 20, 200, 50}, {10, 20, 0, 50}},
        {kTop | kBottom, {10, 20, 100, 110}, {10, 20, 100, 0}},
        {kLeft | kBottom, {10, 80, 100, 50}, {10, -240, 100, 50}},
    };
    for (const auto& c : cases) {
        parent->resize(400, 300);
        child->setGeometry(10, 20, 100, 50);
        Aligner aligner;
        ASSERT_TRUE(aligner.Attach(child, c.anchors));
        parent->resize(500, 360);
        QApplication::processEvents();
        EXPECT_EQ(child->geometry(), c.grown) << "anchors " << c.anchors;
        EXPECT_EQ(aligner.Realigned(QSize(50, 40)), c.shrunk) << "anchors " << c.anchors;
    }
}

TEST_F(Aligners, HandlersRunBeforeTheParentSeesTheResize)
{
    Aligner aligner;
    ASSERT_TRUE(aligner.Attach(child, kRight | kBottom));
    parent->resize(450, 330);
    EXPECT_EQ(parent->childSeen, QRect(60, 50, 100, 50));
}

TEST_F(Aligners, OneCountedHookPerParent)
{
    auto* second = new QWidget(parent.get());
    second->setGeometry(200, 200, 50, 20);
    {
        Aligner first;
        Aligner other;
        ASSERT_TRUE(first.Attach(child, kLeft | kRight));
        ASSERT_TRUE(other.Attach(second, kRight | kBottom));
        CParentWindowSubClass* hook = CParentWindowSubClass::Find(parent.get());
        ASSERT_NE(hook, nullptr);
        EXPECT_EQ(hook->HandlerCount(), 2u);
        EXPECT_EQ(CWindowSubclasser::ChainLength(parent.get()), 1);
        first.Detach();
        EXPECT_EQ(CParentWindowSubClass::Find(parent.get()), hook);
        EXPECT_EQ(hook->HandlerCount(), 1u);
        parent->resize(420, 310);
        EXPECT_EQ(second->geometry(), QRect(220, 210, 50, 20));
        EXPECT_EQ(child->geometry(), QRect(10, 20, 100, 50));   // detached: left alone
    }
    // The last aligner gone, the parent is unhooked.
    EXPECT_EQ(CParentWindowSubClass::Find(parent.get()), nullptr);
    EXPECT_EQ(CWindowSubclasser::ChainLength(parent.get()), 0);
    EXPECT_FALSE(Aligner().Attach(parent.get(), kLeft));   // a top-level window has no parent
}

TEST_F(Aligners, ListReusesTheWindowsAlignerAndMeasuresAgain)
{
    AlignerList list;
    Aligner* first = list.Attach(child, kLeft | kTop);
    ASSERT_NE(first, nullptr);
    child->setGeometry(30, 40, 100, 50);
    EXPECT_EQ(list.Attach(child, kRight | kBottom), first);
    EXPECT_EQ(list.Size(), 1u);
    EXPECT_EQ(first->Anchors(), kRight | kBottom);
    EXPECT_EQ(CParentWindowSubClass::Find(parent.get())->HandlerCount(), 1u);
    parent->resize(410, 305);
    EXPECT_EQ(child->geometry(), QRect(40, 45, 100, 50));
    EXPECT_EQ(list.Attach(nullptr, kLeft), nullptr);
    list.Clear();
    EXPECT_EQ(CParentWindowSubClass::Find(parent.get()), nullptr);
}

TEST_F(Aligners, WindowOrParentDyingFirst)
{
    AlignerList list;
    ASSERT_NE(list.Attach(child, kRight), nullptr);
    delete child;   // the aligner keeps only a guarded pointer
    parent->resize(480, 300);
    auto* again = new QWidget(parent.get());
    ASSERT_NE(list.Attach(again, kLeft | kRight), nullptr);
    parent.reset();   // the hook loses its parent before its aligners go
    list.Clear();
}

}   // namespace AlignerTest
