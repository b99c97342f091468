// The skin kit's hot paths: a 100 × 50 background tiled over a full-HD dialog (against
// Qt's own tiled pixmap drawing) and composing a button's four state images.

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include "guikit/skinbitmap.h"
#include "guikit/skinbutton.h"

namespace guikit_bench {

// Times the skin drawing code on generated images, painting into memory with no display.
// CSkinBitmap and Qt's drawTiledPixmap fill targets of the same size from the same pattern, so
// their times compare directly; a third run composes button images. Images and widgets are
// prepared before the timed loops. The QApplication in main must exist before a benchmark runs,
// since pixmaps and widgets depend on it.
QImage Pattern(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    // No two pixels of a tile share a colour, and at 100 × 50 the channels peak at 198 and 196,
    // within the 0 to 255 range.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 2, y * 4, 90));
    return image;
}

void BM_SkinTile1080p(benchmark::State& state)
{
    CSkinBitmap skin;
    skin.Load(Pattern(100, 50), nullptr, nullptr);
    QImage target(1920, 1080, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&target);
        // The area spans 19.2 tiles across and 21.6 down, so the right and bottom tiles are cut
        // off.
        skin.Draw(&p, RECT{0, 0, 1920, 1080});
    }
}
BENCHMARK(BM_SkinTile1080p)->Unit(benchmark::kMillisecond);

void BM_QtTiledPixmap1080p(benchmark::State& state)
{
    const QPixmap tile = QPixmap::fromImage(Pattern(100, 50));
    QImage target(1920, 1080, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&target);
        p.drawTiledPixmap(QRect(0, 0, 1920, 1080), tile);
    }
}
BENCHMARK(BM_QtTiledPixmap1080p)->Unit(benchmark::kMillisecond);

void BM_ButtonFourStates(benchmark::State& state)
{
    CSkinButton button;
    button.resize(75, 20);
    button.setText("Cancel");
    // The 80-pixel image is four times as wide as the outer rectangle; the inner one leaves 2
    // pixels at the left and right.
    const RECT inner{2, 0, 18, 20};
    const RECT outer{0, 0, 20, 20};
    button.LoadSkin(Pattern(80, 20), &inner, &outer, 0, FALSE);
    for (auto _ : state)
        benchmark::DoNotOptimize(button.RenderStates());
}
BENCHMARK(BM_ButtonFourStates)->Unit(benchmark::kMicrosecond);

}  // namespace guikit_bench

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
    // before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
