// The page view: one visible page after every step, moves along transitions and back,
// pages that outlive the view.

#include <QWidget>

#include <gtest/gtest.h>

#include "guikit/pageview.h"
#include "testsupport/offscreen.h"

namespace guikit_page_test {

class PageViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureOffscreenApplication(); }

    // The ids of the pages shown inside the view.
    static std::vector<int> Shown(CPageView& view, const std::map<int, QWidget*>& pages)
    {
        std::vector<int> shown;
        for (const auto& [id, page] : pages)
            if (page->parentWidget() == &view && !page->isHidden())
                shown.push_back(id);
        return shown;
    }
};

TEST_F(PageViewTest, OneVisiblePageThroughAddsMovesRemovesAndBack)
{
    std::map<int, QWidget*> pages;
    std::vector<std::unique_ptr<QWidget>> owned;
    for (int id : {30, 10, 20, 5}) {
        owned.push_back(std::make_unique<QWidget>());
        pages[id] = owned.back().get();
    }
    auto view = std::make_unique<CPageView>();
    view->resize(200, 100);
    view->show();
    EXPECT_EQ(view->GetActivePage(), -1);
    ASSERT_TRUE(view->AddPage(pages[30], 30, 77));
    EXPECT_EQ(Shown(*view, pages), std::vector<int>{30});
    ASSERT_TRUE(view->AddPage(pages[10], 10));
    EXPECT_FALSE(view->AddPage(pages[10], 10));
    // An add out of order leaves the current page as it is.
    EXPECT_EQ(view->GetActivePage(), 30);
    EXPECT_EQ(Shown(*view, pages), std::vector<int>{30});
    ASSERT_TRUE(view->AddPage(pages[20], 20));
    EXPECT_EQ(view->SendMessage(PVM_GETPAGEDATA, 30), 77);
    EXPECT_EQ(pages[20]->size(), QSize(200, 100));

    EXPECT_EQ(view->AddTransition(30, 20), 1);
    EXPECT_EQ(view->AddTransition(30, 20), 0);
    EXPECT_EQ(view->AddTransition(30, 30), 0);
    EXPECT_EQ(view->AddTransition(30, 99), 0);
    EXPECT_EQ(view->GoTo(10), 0);   // no transition
    EXPECT_EQ(view->SendMessage(PVM_CANGOTO, 20), 1);
    EXPECT_EQ(view->GoTo(20), 1);
    EXPECT_EQ(Shown(*view, pages), std::vector<int>{20});
    // An add after the first move keeps the page reached.
    ASSERT_TRUE(view->AddPage(pages[5], 5));
    EXPECT_EQ(view->GetActivePage(), 20);
    EXPECT_EQ(Shown(*view, pages), std::vector<int>{20});

    // Removing a page that is not current changes nothing visible.
    view->SendMessage(PVM_REMOVEPAGE, 10);
    EXPECT_EQ(view->GetActivePage(), 20);
    EXPECT_EQ(Shown(*view, pages), std::vector<int>{20});
    EXPECT_EQ(view->SendMessage(PVM_GETPAGEWND, 10), 0);

    EXPECT_EQ(view->SendMessage(PVM_SHOWPAGE, 5), reinterpret_cast<LONG_PTR>(pages[5]));
    EXPECT_EQ(Shown(*view, pages), std::vector<int>{5});
    EXPECT_EQ(view->Back(), 20);
    EXPECT_EQ(Shown(*view, pages), std::vector<int>{20});
    // Removing the current page shows the smallest id left.
    view->SendMessage(PVM_REMOVEPAGE, 20);
    EXPECT_EQ(view->GetActivePage(), 5);
    EXPECT_EQ(Shown(*view, pages), std::vector<int>{5});
    EXPECT_EQ(view->SendMessage(PVM_CANGOTO, 20), 0);
    EXPECT_EQ(view->Back(), 30);
    EXPECT_EQ(Shown(*view, pages), std::vector<int>{30});
    EXPECT_EQ(view->CanGoBack(), 0);
    EXPECT_EQ(view->Back(), -1);

    // The pages outlive the view.
    view.reset();
    for (const auto& [id, page] : pages)
        EXPECT_EQ(page->parentWidget(), nullptr) << id;
}

TEST_F(PageViewTest, RemoveAllKeepsHistoryAndEmptyViewAnswersEmpty)
{
    QWidget a;
    QWidget b;
    CPageView view;
    EXPECT_EQ(view.SendMessage(PVM_SHOWPAGE, 1), 0);
    EXPECT_EQ(view.Back(), -1);
    EXPECT_EQ(view.SendMessage(PVM_SETPAGEDATA, 1, 5), 0);
    view.AddPage(&a, 1);
    view.AddPage(&b, 2);
    view.AddTransition(1, 2);
    EXPECT_EQ(view.GoTo(2), 1);
    view.SendMessage(PVM_REMOVEALLPAGES);
    EXPECT_EQ(view.GetActivePage(), -1);
    EXPECT_EQ(view.CanGoBack(), 1);
    EXPECT_EQ(a.parentWidget(), nullptr);
    EXPECT_TRUE(b.isHidden());
    EXPECT_EQ(view.SendMessage(9999), 0);
}

}  // namespace guikit_page_test
