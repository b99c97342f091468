// What documents and stylesheets may not make the parser do: read local files through
// entities, reach the network, or exhaust the stack.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/xml/tests/domtesthelpers.h"
#include "testsupport/tempdir.h"

using namespace domtest;

namespace {

// A listening socket on 127.0.0.1 that nobody should ever connect to. A connect() made
// by the code under test completes in the kernel, so the check needs no waiting.
class Tripwire {
public:
    // The port is left at zero, so bind lets the kernel pick a free one, and getsockname then
    // reads the real number back into address for m_port. Listening has to start here, before
    // Url() hands out an address, or a connect() would be refused and leave no trace.
    Tripwire()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(m_fd, 16), 0);
        EXPECT_EQ(getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
        m_port = ntohs(address.sin_port);
    }
    ~Tripwire() { close(m_fd); }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    // Takes at most one waiting connection per call. The socket is non-blocking, so an empty queue
    // gives EAGAIN at once and counts as untouched. Other errors count as touched, so a socket
    // that failed to open (EBADF) makes the test fail instead of passing unnoticed.
    bool Touched() const
    {
        int connection = accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection >= 0) {
            close(connection);
            return true;
        }
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }

private:
    int m_fd = -1;
    unsigned m_port = 0;
};

// Reports whether anything opened or read the file while it watched.
class FileWatch {
public:
    // The watch sees only what happens after it is added, so it must be created after the test has
    // written the file and before the parser runs.
    explicit FileWatch(const std::string& path)
    {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(m_fd, 0);
        EXPECT_GE(inotify_add_watch(m_fd, path.c_str(), IN_OPEN | IN_ACCESS), 0);
    }
    ~FileWatch() { close(m_fd); }
    bool Touched() const
    {
        char buffer[4096];
        // With no event queued the non-blocking read returns -1 with EAGAIN, so a positive count
        // means at least one open or read was recorded. Reading also takes the events off the
        // queue.
        return read(m_fd, buffer, sizeof buffer) > 0;
    }

private:
    int m_fd = -1;
};

// Loads text (both through loadXML and from a file); true when either parsed.
bool LoadBothWays(IXMLDOMDocument* doc, const std::string& text, const TempDir& dir)
{
    CComBSTR wide(W(text));
    VARIANT_BOOL fromText = VARIANT_FALSE;
    // A refused parse may return S_FALSE, which still passes SUCCEEDED; whether the text parsed is
    // told by the flag alone.
    EXPECT_TRUE(SUCCEEDED(doc->loadXML(wide, &fromText)));
    std::string path = dir.File("input.xml");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before load() opens it.
    std::ofstream(path, std::ios::binary) << text;
    VARIANT_BOOL fromFile = VARIANT_FALSE;
    EXPECT_TRUE(SUCCEEDED(doc->load(CComVariant(W(path).c_str()), &fromFile)));
    return fromText == VARIANT_TRUE || fromFile == VARIANT_TRUE;
}

}   // namespace

TEST(ParserSafety, ExternalEntitiesNeverReadLocalFiles)
{
    TempDir dir;
    std::string secret = dir.File("secret.txt");
    std::ofstream(secret) << "SECRET";
    // The file is named through a general entity with and without a file URL, a parameter entity,
    // an external DTD subset and an XInclude element.
    const std::string cases[] = {
        "<!DOCTYPE r [<!ENTITY x SYSTEM 'file://" + secret + "'>]><r>&x;</r>",
        "<!DOCTYPE r [<!ENTITY x SYSTEM '" + secret + "'>]><r a='1'>&x;</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM 'file://" + secret + "'>%p;]><r/>",
        "<!DOCTYPE r SYSTEM '" + secret + "'><r/>",
        "<r xmlns:xi='http://www.w3.org/2001/XInclude'><xi:include href='" + secret + "' parse='text'/></r>",
    };
    StderrCapture stderrText;
    for (const std::string& text : cases) {
        // A new watch for each case ties an event to the text that caused it.
        FileWatch watch(secret);
        auto doc = NewDocument();
        // Either outcome is accepted: the parser may refuse the text, or load it without the
        // file's content.
        if (LoadBothWays(doc, text, dir)) {
            EXPECT_EQ(Xml(doc).find("SECRET"), std::string::npos) << text;
            ComPtr<IXMLDOMElement> root;
            ASSERT_EQ(doc->get_documentElement(&root), S_OK);
            EXPECT_EQ(Text(root).find("SECRET"), std::string::npos) << text;
        }
        // Checked even when both loads failed, because a parser could open the file first and
        // report an error afterwards.
        EXPECT_FALSE(watch.Touched()) << text;
    }
    EXPECT_EQ(stderrText.Finish(), "");
}

TEST(ParserSafety, NothingReachesTheNetwork)
{
    TempDir dir;
    Tripwire wire;
    const std::string cases[] = {
        "<!DOCTYPE r SYSTEM '" + wire.Url("/r.dtd") + "'><r/>",
        "<!DOCTYPE r PUBLIC '-//X//DTD r//EN' '" + wire.Url("/r.dtd") + "'><r/>",
        "<!DOCTYPE r [<!ENTITY x SYSTEM '" + wire.Url("/x") + "'>]><r>&x;</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM '" + wire.Url("/p") + "'>%p;]><r/>",
        "<r xmlns:xi='http://www.w3.org/2001/XInclude'><xi:include href='" + wire.Url("/i") + "'/></r>",
    };
    for (const std::string& text : cases) {
        auto doc = NewDocument();
        // The result is ignored on purpose; a case may load or fail as long as no connection
        // arrives.
        LoadBothWays(doc, text, dir);
        EXPECT_FALSE(wire.Touched()) << text;
    }
    // A network DTD does not stop a document from loading.
    auto doc = Parse(cases[0]);
    EXPECT_TRUE(SelectOne(doc, "/r"));

    // Nor does a network source load.
    VARIANT_BOOL ok = VARIANT_TRUE;
    // The flag starts as VARIANT_TRUE, so finding VARIANT_FALSE afterwards shows that load() wrote
    // it.
    EXPECT_EQ(doc->load(CComVariant(W(wire.Url("/doc.xml")).c_str()), &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    ComPtr<IXMLDOMParseError> error;
    ASSERT_EQ(doc->get_parseError(&error), S_OK);
    LONG code = 0;
    ASSERT_EQ(error->get_errorCode(&code), S_OK);
    EXPECT_EQ(code, XMLDOM_E_NETWORK_REFUSED);

    // Nor may a stylesheet read from it.
    auto source = Parse("<r/>");
    const std::string sheets[] = {
        "<xsl:template match='/'><xsl:copy-of select=\"document('" + wire.Url("/d") + "')\"/></xsl:template>",
        "<xsl:import href='" + wire.Url("/i.xsl") + "'/><xsl:template match='/'/>",
    };
    for (const std::string& body : sheets) {
        auto sheet = Parse("<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>" + body +
                           "</xsl:stylesheet>");
        CComBSTR output;
        // To Parse the sheet is ordinary XML, so the address in it first matters when the
        // transformation runs.
        EXPECT_TRUE(FAILED(source->transformNode(sheet, &output))) << body;
        EXPECT_FALSE(wire.Touched()) << body;
    }
    // Touched() removes one connection per call, so this last check can still find a second one
    // left behind by an earlier step.
    EXPECT_FALSE(wire.Touched());
}

TEST(ParserSafety, DeepNestingAndEntityExpansionFailCleanly)
{
    auto doc = NewDocument();
    std::string deep;
    // The tags are balanced, so the text is well formed and its depth is the sole reason to refuse
    // it.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    for (int i = 0; i < 100000; ++i)
        deep += "</a>";
    StderrCapture stderrText;
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(doc->loadXML(CComBSTR(W(deep)), &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    ComPtr<IXMLDOMParseError> error;
    ASSERT_EQ(doc->get_parseError(&error), S_OK);
    CComBSTR reason;
    ASSERT_EQ(error->get_reason(&reason), S_OK);
    EXPECT_FALSE(reason.IsEmpty());

    // Each entity refers ten times to the one before it. a0 is 10 characters, a1 is 100, and a10
    // would be 10 to the power 11, all from a text of less than a kilobyte.
    std::string laughs = "<!DOCTYPE l [<!ENTITY a0 'aaaaaaaaaa'>";
    for (int i = 1; i <= 10; ++i) {
        laughs += "<!ENTITY a" + std::to_string(i) + " '";
        for (int k = 0; k < 10; ++k)
            laughs += "&a" + std::to_string(i - 1) + ";";
        laughs += "'>";
    }
    laughs += "]><l>&a10;</l>";
    EXPECT_EQ(doc->loadXML(CComBSTR(W(laughs)), &ok), S_FALSE);
    EXPECT_EQ(stderrText.Finish(), "");

    // Moderate nesting loads.
    std::string fine;
    for (int i = 0; i < 200; ++i)
        fine += "<a>";
    for (int i = 0; i < 200; ++i)
        fine += "</a>";
    EXPECT_TRUE(LoadXml(doc, fine));

    // Trees built by hand stop at the same depth.
    ComPtr<IXMLDOMNode> leaf = SelectOne(doc, "//a[not(*)]");
    // The innermost element sits at depth 200. The 56 rounds add one child each, so the last one,
    // with i = 255, lands at depth 256 and is still accepted.
    for (int i = 200; i < 256; ++i) {
        ComPtr<IXMLDOMElement> child;
        ASSERT_EQ(doc->createElement(CComBSTR(u"a"), &child), S_OK);
        ASSERT_EQ(leaf->appendChild(child, nullptr), S_OK) << "depth " << i + 1;
        leaf = child;
    }
    ComPtr<IXMLDOMElement> tooDeep;
    ASSERT_EQ(doc->createElement(CComBSTR(u"a"), &tooDeep), S_OK);
    // This element would be at depth 257. Creating it succeeds because a node without a parent has
    // no depth to exceed; the limit applies on insertion.
    EXPECT_EQ(leaf->appendChild(tooDeep, nullptr), E_INVALIDARG);
    EXPECT_TRUE(Parse(Xml(doc))) << "what can be built can be loaded again";
    // A whole subtree counts with its own height.
    ComPtr<IXMLDOMNode> top = SelectOne(doc, "/a/a");
    ComPtr<IXMLDOMNode> copy;
    ASSERT_EQ(top->cloneNode(VARIANT_TRUE, &copy), S_OK);
    // The copy runs from depth 2 to 256 and is thus 255 levels high. Under the element at depth 3
    // its own top would be at depth 4, but its deepest element would reach 258, so the whole
    // insertion is refused.
    EXPECT_EQ(SelectOne(doc, "/a/a/a")->appendChild(copy, nullptr), E_INVALIDARG);
}
