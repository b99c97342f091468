// The HTML renderer's Render: a 50 KB page painted into 1024 x 768 through the COM
// interface, against QTextDocument::drawContents of the same page alone. Render should
// manage 50 pictures a second and stay within 10% of drawContents.

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include "configuration/html/htmlrenderer.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"

namespace {

// Compares painting an HTML page through IHTMLRenderer with painting it directly from a
// QTextDocument. Both benchmarks load the same text from Page before their loop and then paint
// repeatedly into an image of the same size and format, so loading is not timed. BENCHMARK_MAIN
// supplies main here, so the QApplication is created by the first benchmark that asks for it and
// shared from then on.
QApplication& Application()
{
    // QApplication keeps references to argc and argv, so they are static like the object itself.
    // The count of 3 leaves out the closing nullptr.
    static int argc = 3;
    static char name[] = "html_bench";
    static char platformOption[] = "-platform";
    static char platform[] = "offscreen";
    static char* argv[] = {name, platformOption, platform, nullptr};
    static QApplication application(argc, argv);
    return application;
}

QString Page()
{
    QString html = QStringLiteral("<html><head><title>Cameras</title></head><body><h1>Camera overview</h1>");
    // The size counts UTF-16 units, and the check comes before a section is added, so the page
    // ends up slightly over 51,200.
    for (int i = 0; html.size() < 50 * 1024; ++i) {
        html += QStringLiteral("<h3>Camera %1</h3><p>Dome on line %2, address %3. Pan <b>%4.5</b>, tilt <i>-%5</i>, "
                               "zoom %6x. The camera answers its position every second.</p>"
                               "<table border=\"1\"><tr><td>Preset</td><td>%7</td></tr><tr><td>Speed</td><td>%8</td>"
                               "</tr></table><ul><li>Scan</li><li>Pattern %9</li></ul>")
                    .arg(i)
                    .arg(i % 4 + 1)
                    .arg(i % 255 + 1)
                    .arg(i * 7 % 360)
                    .arg(i % 90)
                    .arg(i % 30 + 1)
                    .arg(i % 16)
                    .arg(i % 64)
                    .arg(i % 8);
    }
    return html + QStringLiteral("</body></html>");
}

void BM_Render(benchmark::State& state)
{
    (void)Application();
    ComPtr<IHTMLRenderer> renderer;
    if (FAILED(CreateHTMLRenderer(nullptr, IIDOf<IHTMLRenderer>(), reinterpret_cast<void**>(&renderer))) ||
        FAILED(renderer->LoadHTML(CComBSTR(Page().toStdU16String())))) {
        state.SkipWithError("no renderer");
        return;
    }
    QImage image(1024, 768, QImage::Format_RGB32);
    RECT rect{0, 0, 1024, 768};
    for (auto _ : state) {
        QPainter painter(&image);
        if (FAILED(renderer->Render(&painter, &rect))) {
            state.SkipWithError("Render failed");
            break;
        }
    }
}
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond);

void BM_DrawContents(benchmark::State& state)
{
    (void)Application();
    QTextDocument document;
    document.setHtml(Page());
    // Lines wrap at the width of the picture.
    document.setTextWidth(1024);
    QImage image(1024, 768, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        // drawContents does not clear the target; without the fill, text would be blended over the
        // previous pass.
        painter.fillRect(QRect(0, 0, 1024, 768), Qt::white);
        // The rectangle limits painting to the top 768 pixels of a much longer page.
        document.drawContents(&painter, QRectF(0, 0, 1024, 768));
    }
}
BENCHMARK(BM_DrawContents)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
