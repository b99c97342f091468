// The grid with 10,000 items (1,000 groups of 9, every second group expanded), scrolled
// halfway: insertion, one paint of the visible rows, the layout pass alone, one scroll step
// with its paint, and DeleteAllItems.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <memory>

#include "configuration/optiontree/grid/optiontreectrl.h"
#include "configuration/optiontree/grid/optiontreelist.h"

namespace {

// With kPerGroup below, Fill makes 1,000 * (1 + 9) = 10,000 items. Changing either constant
// changes what the results mean, so older figures no longer compare.
constexpr int kGroups = 1000;
constexpr int kPerGroup = 9;

void EnsureApp()
{
    // Qt allows one application object per process, and each benchmark calls this first, so later
    // calls return here.
    if (QApplication::instance() != nullptr)
        return;
    // Must run before the QApplication is constructed, which is when Qt picks its platform plugin.
    // A value already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv for its whole life, so they are static. The
    // object itself is never deleted.
    static int argc = 1;
    static char name[] = "optiontree_grid_bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

class ValueItem : public COptionTreeItem {
public:
    void DrawValue(QPainter* dc, const QRect& cell) override
    {
        dc->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("1234"));
    }
};

std::unique_ptr<COptionTreeCtrl> MakeGrid()
{
    auto grid = std::make_unique<COptionTreeCtrl>();
    grid->Create(OptionTree::kStyleChild | OptionTree::kStyleVisible, QRect(0, 0, 400, 600), nullptr, 0x1B, 100);
    return grid;
}

void Fill(COptionTreeCtrl& grid)
{
    for (int g = 0; g < kGroups; ++g) {
        COptionTreeItem* group = grid.InsertItem(new COptionTreeItem);
        group->SetLabel(QStringLiteral("Group %1").arg(g));
        for (int i = 0; i < kPerGroup; ++i) {
            auto* item = new ValueItem;
            item->SetLabel(QStringLiteral("Value %1 of a group with a long name").arg(i));
            grid.InsertItem(item, group);
        }
        // Groups 0, 2, ... 998 expand, so 500 * 9 = 4,500 value rows join the 1,000 group rows.
        if (g % 2 == 0)
            group->SetExpanded(TRUE);
    }
    grid.RefreshList();
    // Halfway down, so the layout pass walks the rows above the view as well.
    COptionTreeList* list = grid.GetListWindow();
    list->OnVScroll(COptionTreeList::kThumbTrack, list->ScrollBar()->maximum() / 2);
}

// The list pane's own paint (layout pass and rows), without its scroll bar child.
void PaintList(COptionTreeCtrl& grid, QImage& image)
{
    // The empty flags switch off render's defaults, which would also draw the window background
    // and the children.
    grid.GetListWindow()->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
}

void BM_InsertTenThousand(benchmark::State& state)
{
    EnsureApp();
    for (auto _ : state) {
        auto grid = MakeGrid();
        Fill(*grid);
        state.PauseTiming();
        // Destroyed while the clock is paused, so the figure covers creating and filling the grid
        // but not tearing it down.
        grid.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InsertTenThousand)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PaintVisibleRows(benchmark::State& state)
{
    EnsureApp();
    auto grid = MakeGrid();
    Fill(*grid);
    QImage image(grid->GetListWindow()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        PaintList(*grid, image);
}
BENCHMARK(BM_PaintVisibleRows)->Unit(benchmark::kMicrosecond);

void BM_LayoutPass(benchmark::State& state)
{
    EnsureApp();
    auto grid = MakeGrid();
    Fill(*grid);
    for (auto _ : state)
        grid->UpdateLayout();
}
BENCHMARK(BM_LayoutPass)->Unit(benchmark::kMicrosecond);

void BM_ScrollStep(benchmark::State& state)
{
    EnsureApp();
    auto grid = MakeGrid();
    Fill(*grid);
    QImage image(grid->GetListWindow()->size(), QImage::Format_ARGB32_Premultiplied);
    COptionTreeList* list = grid->GetListWindow();
    // Steps alternate down and up, so the view stays near the middle however many iterations run.
    // Stepping one way would reach the end, where there is nothing left to scroll.
    bool down = true;
    for (auto _ : state) {
        list->OnVScroll(down ? COptionTreeList::kLineDown : COptionTreeList::kLineUp, 0);
        down = !down;
        PaintList(*grid, image);
    }
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMicrosecond);

void BM_DeleteAllItems(benchmark::State& state)
{
    EnsureApp();
    // One grid serves all iterations: each refills it off the clock, and the timed DeleteAllItems
    // empties it for the next.
    auto grid = MakeGrid();
    for (auto _ : state) {
        state.PauseTiming();
        Fill(*grid);
        state.ResumeTiming();
        grid->DeleteAllItems();
    }
}
BENCHMARK(BM_DeleteAllItems)->Unit(benchmark::kMillisecond)->Iterations(5);

}   // namespace

BENCHMARK_MAIN();
