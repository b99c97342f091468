// The loader's reply handling: a content type line, then the body. The decoded page (or
// the error page) goes into a rich-text document that is laid out and painted, with no
// loader, so nothing is fetched.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "configuration/html/htmldocument.h"
#include "configuration/html/htmlloader.h"

// Fontconfig keeps its configuration until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

QGuiApplication& Application()
{
    static int argc = 3;
    static char name[] = "htmlreply_fuzz";
    static char platformOption[] = "-platform";
    static char platform[] = "offscreen";
    static char* argv[] = {name, platformOption, platform, nullptr};
    static QGuiApplication application(argc, argv);
    return application;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)Application();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view contentType = newline == std::string_view::npos ? std::string_view() : input.substr(0, newline);
    const std::string_view body = newline == std::string_view::npos ? input : input.substr(newline + 1);
    // A small cap, so the size limit is reached as well.
    const bool truncated = body.size() > 16384;
    QString html;
    QString error;
    if (!Html::DecodeHtmlReply(contentType, QByteArray(body.data(), static_cast<qsizetype>(body.size())), truncated,
                               html, error))
        html = Html::ErrorPage(QStringLiteral("http://127.0.0.1/"), error);
    Html::CHtmlDocument document;
    document.SetPage(html, QUrl(QStringLiteral("http://127.0.0.1/")));
    QImage image(200, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    document.setTextWidth(200);
    document.drawContents(&painter, QRectF(0, 0, 200, 120));
    return 0;
}
