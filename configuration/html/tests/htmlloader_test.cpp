// The loader: the kinds of address it takes and refuses, file limits, and how reply
// bodies are decoded.

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "configuration/html/htmlloader.h"
#include "testsupport/tempdir.h"

namespace HtmlLoaderTest {

using namespace Html;

// Gives UTF-8, so texts compare with the byte literals in the tables and print in failure
// messages.
std::string Narrow(const QString& text)
{
    return text.toStdString();
}

TEST(HtmlLoader, AddressKinds)
{
    TempDir dir;
    const std::string page = dir.Path() + "/page.html";
    std::ofstream(page) << "<p>from a file</p>";
    const std::string big = dir.Path() + "/big.html";
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the loader opens it.
    std::ofstream(big) << std::string(2000, 'x');

    // With a cap of 1024 bytes the short page fits and the file of 2000 bytes is refused. The
    // folder and /dev/zero are expected to fail for their kind, not for their size.
    CHtmlLoader loader(HtmlLoaderLimits{1024, std::chrono::milliseconds(2000), 4});
    const struct {
        QString url;
        bool ok;
        const char* contains;   // in the page or in the error text
    } cases[] = {
        {QStringLiteral("about:blank"), true, ""},
        {QUrl::fromLocalFile(QString::fromStdString(page)).toString(), true, "from a file"},
        {QUrl::fromLocalFile(QString::fromStdString(big)).toString(), false, "larger than 1024 bytes"},
        {QUrl::fromLocalFile(QString::fromStdString(dir.Path())).toString(), false, "no regular file"},
        {QStringLiteral("file:///dev/zero"), false, "no regular file"},
        {QUrl::fromLocalFile(QString::fromStdString(dir.Path() + "/missing.html")).toString(), false, "cannot be opened"},
        {QStringLiteral("javascript:alert(1)"), false, "\"javascript\" are not shown"},
        {QStringLiteral("ftp://127.0.0.1/x"), false, "\"ftp\" are not shown"},
        {QStringLiteral("about:config"), false, "not available"},
        {QStringLiteral("::"), false, ""},
    };
    for (const auto& c : cases) {
        const SHtmlPage result = loader.LoadPage(c.url, nullptr);
        EXPECT_EQ(result.ok, c.ok) << Narrow(c.url) << ": " << Narrow(result.error);
        // A loaded page is searched in its html, a refused one in its error text. An empty string
        // is contained in any text, so those cases check only the ok flag.
        const QString where = c.ok ? result.html : result.error;
        EXPECT_TRUE(where.contains(QString::fromUtf8(c.contains))) << Narrow(c.url) << ": " << Narrow(where);
        // Even a failure carries html to show: the error page.
        if (!c.ok) {
            EXPECT_TRUE(result.html.contains(QStringLiteral("cannot be shown"))) << Narrow(c.url);
        }
    }
}

TEST(HtmlLoader, RepliesAreDecodedByTypeAndCharset)
{
    // Expected html is in UTF-8: byte e4 in ISO-8859-1 must come out as c3 a4, whether the charset
    // is named by the header or by the meta tag. The UTF-16 case passes its length of 8 (2 bytes
    // of mark, 3 characters of 2 bytes), because its zero bytes would otherwise end the text
    // early.
    const struct {
        const char* type;
        QByteArray body;
        bool ok;
        const char* html;
    } cases[] = {
        {"text/html", "<p>\xc3\xa4</p>", true, "<p>\xc3\xa4</p>"},
        {"text/html; charset=ISO-8859-1", "<p>\xe4</p>", true, "<p>\xc3\xa4</p>"},
        {"TEXT/HTML;Charset=\"utf-8\"", "<p>x</p>", true, "<p>x</p>"},
        {"", "<p>x</p>", true, "<p>x</p>"},
        {"text/html", "<meta charset=\"iso-8859-1\"><p>\xe4</p>", true, "<meta charset=\"iso-8859-1\"><p>\xc3\xa4</p>"},
        {"text/html", "\xef\xbb\xbf<p>bom</p>", true, "<p>bom</p>"},
        {"text/html", QByteArray("\xff\xfe<\0p\0>\0", 8), true, "<p>"},
        {"text/plain", "a < b & c", true, "<pre>a &lt; b &amp; c</pre>"},
        {"application/xhtml+xml", "<p/>", true, "<p/>"},
        {"image/png", "\x89PNG", false, ""},
        {"application/javascript", "alert(1)", false, ""},
        {"text/html; charset=no-such-set", "<p>x</p>", false, ""},
    };
    // Fresh strings for each case, so a text left by an earlier one can't satisfy the checks:
    // error is empty exactly on success, and html stays empty on refusal.
    for (const auto& c : cases) {
        QString html;
        QString error;
        EXPECT_EQ(DecodeHtmlReply(c.type, c.body, false, html, error), c.ok) << c.type << ": " << Narrow(error);
        EXPECT_EQ(Narrow(html), c.html) << c.type;
        EXPECT_EQ(error.isEmpty(), c.ok) << c.type;
    }
    QString html;
    QString error;
    // Type and body would decode; the truncated flag alone causes the refusal.
    EXPECT_FALSE(DecodeHtmlReply("text/html", "<p>cut", true, html, error));
    EXPECT_TRUE(error.contains(QStringLiteral("larger")));
}

TEST(HtmlLoader, NetworkPagesReachNoLocalFiles)
{
    const QUrl remote(QStringLiteral("http://127.0.0.1:8080/index.html"));
    const QUrl local(QStringLiteral("file:///tmp/page.html"));
    EXPECT_FALSE(MayReach(remote, QUrl(QStringLiteral("file:///etc/passwd"))));
    // Schemes in capitals must be matched as well, or the rule could be bypassed by spelling.
    EXPECT_FALSE(MayReach(QUrl(QStringLiteral("HTTPS://127.0.0.1/")), QUrl(QStringLiteral("FILE:///etc/passwd"))));
    EXPECT_TRUE(MayReach(remote, remote.resolved(QUrl(QStringLiteral("pic.png")))));
    EXPECT_TRUE(MayReach(local, QUrl(QStringLiteral("file:///tmp/pic.png"))));
    EXPECT_TRUE(MayReach(local, remote));
    // Only the step from network to file is barred; about:blank doesn't count as a network page.
    EXPECT_TRUE(MayReach(QUrl(QStringLiteral("about:blank")), local));
}

TEST(HtmlLoader, ErrorPageEscapesItsTexts)
{
    const QString page = ErrorPage(QStringLiteral("http://127.0.0.1/<script>"), QStringLiteral("a & b"));
    EXPECT_FALSE(page.contains(QStringLiteral("<script>")));
    // Shows that the address is still on the page in escaped form; the check above would also pass
    // if it had been left out.
    EXPECT_TRUE(page.contains(QStringLiteral("&lt;script&gt;")));
    EXPECT_TRUE(page.contains(QStringLiteral("a &amp; b")));
}

}   // namespace HtmlLoaderTest
