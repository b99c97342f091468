// Loading from files, text and streams; saving to files and streams; parse errors.

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/com/streams.h"
#include "platform/xml/tests/domtesthelpers.h"
#include "testsupport/tempdir.h"

using namespace domtest;

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are in the file when
    // the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

HRESULT LoadFile(IXMLDOMDocument* doc, const std::string& path, VARIANT_BOOL* ok)
{
    return doc->load(CComVariant(W(path).c_str()), ok);
}

HRESULT SaveFile(IXMLDOMDocument* doc, const std::string& path)
{
    return doc->save(CComVariant(W(path).c_str()));
}

// The order is whatever readdir gives, so compare whole lists only when a single entry is
// expected.
std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

ComPtr<IXMLDOMParseError> ErrorOf(IXMLDOMDocument* doc)
{
    ComPtr<IXMLDOMParseError> error;
    EXPECT_EQ(doc->get_parseError(&error), S_OK);
    return error;
}

LONG ErrorCode(IXMLDOMDocument* doc)
{
    // Starts at -1 so that a getter that writes nothing is not mistaken for 0, the code for no
    // error.
    LONG code = -1;
    EXPECT_EQ(ErrorOf(doc)->get_errorCode(&code), S_OK);
    return code;
}

}   // namespace

TEST(LoadSave, DeclaredEncodingsAreRespected)
{
    TempDir dir;
    // The same two characters, U+00E9 and U+20AC, in four encodings; in ISO-8859-15 the second is
    // the byte A4. The UTF-16 text needs its length of 20 given, since its zero bytes would
    // otherwise end the string early.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"utf8", "<?xml version='1.0' encoding='UTF-8'?><r>\xC3\xA9\xE2\x82\xAC</r>"},
        {"utf8-bom", "\xEF\xBB\xBF<r>\xC3\xA9\xE2\x82\xAC</r>"},
        {"latin1", "<?xml version='1.0' encoding='ISO-8859-15'?><r>\xE9\xA4</r>"},
        {"utf16le-bom", std::string("\xFF\xFE<\0r\0>\0\xE9\0\xAC\x20<\0/\0r\0>\0", 20)},
    };
    for (const auto& c : cases) {
        std::string path = dir.File(c.name);
        WriteBytes(path, c.bytes);
        auto doc = NewDocument();
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(LoadFile(doc, path, &ok), S_OK) << c.name;
        EXPECT_EQ(ok, VARIANT_TRUE);
        EXPECT_EQ(Text(SelectOne(doc, "/r")), "\xC3\xA9\xE2\x82\xAC") << c.name;
        CComBSTR url;
        ASSERT_EQ(doc->get_url(&url), S_OK);
        EXPECT_EQ(url.Utf8(), path);
    }
}

TEST(LoadSave, SaveWritesTheDeclaredEncodingAndUtf8ByDefault)
{
    TempDir dir;
    std::string path = dir.File("out.xml");
    auto plain = Parse("<r a='\xE2\x82\xAC'>\xC3\xA9</r>");
    ASSERT_EQ(SaveFile(plain, path), S_OK);
    // Without a declaration the characters are written as plain UTF-8 and no declaration is added;
    // attribute quotes become double.
    EXPECT_EQ(FileBytes(path), "<r a=\"\xE2\x82\xAC\">\xC3\xA9</r>\n");

    // The encoding named inside text given as UTF-16 is ignored for reading and used for writing.
    auto latin = Parse("<?xml version='1.0' encoding='ISO-8859-1'?><r>\xC3\xA9\xE2\x82\xAC</r>");
    EXPECT_EQ(Text(SelectOne(latin, "/r")), "\xC3\xA9\xE2\x82\xAC");
    ASSERT_EQ(SaveFile(latin, path), S_OK);
    // U+00E9 exists in ISO-8859-1 as the byte E9, but U+20AC does not, so it is written as a
    // character reference: hexadecimal 20AC is decimal 8364.
    EXPECT_EQ(FileBytes(path), "<?xml version='1.0' encoding='ISO-8859-1'?>\n<r>\xE9&#8364;</r>\n");
    auto back = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(LoadFile(back, path, &ok), S_OK);
    EXPECT_EQ(Text(SelectOne(back, "/r")), "\xC3\xA9\xE2\x82\xAC");

    auto wide = Parse("<?xml version='1.0' encoding='UTF-16'?><r>\xC3\xA9</r>");
    ASSERT_EQ(SaveFile(wide, path), S_OK);
    std::string bytes = FileBytes(path);
    ASSERT_GE(bytes.size(), 4u);
    // UTF-16 is written with a byte order mark, low byte first: FF FE, then "<" as 3C 00.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE<\0", 4));
    ASSERT_EQ(LoadFile(back, path, &ok), S_OK);
    EXPECT_EQ(Text(SelectOne(back, "/r")), "\xC3\xA9");

    auto unknown = Parse("<?xml version='1.0' encoding='x-no-such'?><r/>");
    // An encoding that cannot be written must be refused before the target is touched; the load
    // that follows reads the UTF-16 file saved above.
    EXPECT_EQ(SaveFile(unknown, path), E_INVALIDARG);
    ASSERT_EQ(LoadFile(back, path, &ok), S_OK) << "the file from before is still whole";
}

TEST(LoadSave, InterruptedSaveLeavesTheOldFileIntact)
{
    TempDir dir;
    std::string path = dir.File("config.xml");
    const std::string original = "<config><old/></config>\n";
    WriteBytes(path, original);
    // An unusual mode, so that the check at the end can tell kept permissions from default ones.
    chmod(path.c_str(), 0640);

    std::string big = "<config>";
    // Each item takes at least 22 bytes, so 2000 of them come to more than 44,000, far above the
    // limit of 4096 set below.
    for (int i = 0; i < 2000; ++i)
        big += "<item name='entry " + std::to_string(i) + "'/>";
    big += "</config>";
    auto doc = Parse(big);

    // The file size limit makes the write fail half-way, as a full disk would.
    struct sigaction ignore {}, old {};
    // By default SIGXFSZ ends the process; when it is ignored, the write fails with an error that
    // save can report.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit limit{}, saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    limit.rlim_cur = 4096;
    // Only the soft limit is lowered. An unprivileged process could not raise the hard limit again
    // afterwards.
    limit.rlim_max = saved.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The result is kept and checked only after the limit and the signal handling are restored, so
    // the checks run under normal conditions.
    HRESULT hr = SaveFile(doc, path);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(FileBytes(path), original);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"config.xml"}) << "no temporary file is left";

    // Without the limit the same save replaces the file and keeps its permissions.
    ASSERT_EQ(SaveFile(doc, path), S_OK);
    // The two match because the document has no declaration, so the file is UTF-8, the same form
    // that Xml returns.
    EXPECT_EQ(FileBytes(path), Xml(doc));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(FolderEntries(dir.Path()).size(), 1u);

    // Saving does not create missing folders.
    EXPECT_TRUE(FAILED(SaveFile(doc, dir.File("missing/folder.xml"))));
}

TEST(LoadSave, StreamsAreReadAndWrittenAtTheirPosition)
{
    ComPtr<IStream> in;
    std::string bytes = "JUNK<r>s</r>";
    ASSERT_EQ(CreateMemoryStreamOnBytes(bytes.data(), bytes.size(), &in), S_OK);
    LARGE_INTEGER skip;
    // Skips the four bytes of "JUNK". A load that rewound the stream would meet them first and
    // fail to parse.
    skip.QuadPart = 4;
    ASSERT_EQ(in->Seek(skip, STREAM_SEEK_SET, nullptr), S_OK);
    auto doc = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(doc->load(ObjectVariant(in), &ok), S_OK);
    EXPECT_EQ(Text(SelectOne(doc, "/r")), "s");

    ComPtr<IStream> out;
    ASSERT_EQ(CreateMemoryStream(&out), S_OK);
    // Leaves the position at 4, so the save must write after these bytes instead of over them.
    ASSERT_EQ(out->Write("HEAD", 4, nullptr), S_OK);
    ASSERT_EQ(doc->save(ObjectVariant(out)), S_OK);
    std::vector<BYTE> written;
    ASSERT_EQ(ReadAllFromStream(out, written), S_OK);
    EXPECT_EQ(std::string(written.begin(), written.end()), "HEAD<r>s</r>\n");

    // A number is neither a path nor a stream, so the call itself fails; S_FALSE is kept for
    // sources that could not be loaded.
    EXPECT_EQ(doc->load(CComVariant(LONG(3)), &ok), E_INVALIDARG);
    EXPECT_EQ(doc->save(CComVariant(LONG(3))), E_INVALIDARG);
}

TEST(LoadSave, GarbageGivesAParseErrorAndLeavesTheDocumentUsable)
{
    auto doc = Parse("<r><keep>k</keep></r>");
    ComPtr<IXMLDOMNode> kept = SelectOne(doc, "/r/keep");
    // Started before the bad load, so anything libxml2 printed about the error would be caught and
    // fail the check below.
    StderrCapture stderrText;
    VARIANT_BOOL ok = VARIANT_TRUE;
    // The mismatch is on the second line, where </c> tries to close <b>. S_FALSE is a success
    // code, so callers have to look at the flag or the parse error.
    EXPECT_EQ(doc->loadXML(CComBSTR(u"<a>\n  <b></c>\n</a>"), &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(stderrText.Finish(), "");

    ComPtr<IXMLDOMParseError> error = ErrorOf(doc);
    LONG code = 0, line = 0, position = 0;
    CComBSTR reason, source;
    ASSERT_EQ(error->get_errorCode(&code), S_OK);
    ASSERT_EQ(error->get_line(&line), S_OK);
    ASSERT_EQ(error->get_linepos(&position), S_OK);
    ASSERT_EQ(error->get_reason(&reason), S_OK);
    ASSERT_EQ(error->get_srcText(&source), S_OK);
    EXPECT_TRUE(FAILED(code));
    EXPECT_EQ(line, 2);
    EXPECT_GT(position, 0);
    EXPECT_FALSE(reason.IsEmpty());
    // The source text is the whole offending line with its indent, without the line break.
    EXPECT_EQ(source.Utf8(), "  <b></c>");

    // The document is empty and works on; the node held from before still reads.
    ComPtr<IXMLDOMElement> root;
    EXPECT_EQ(doc->get_documentElement(&root), S_FALSE);
    EXPECT_EQ(Xml(doc), "");
    EXPECT_EQ(Xml(kept), "<keep>k</keep>");
    // The held node came from the content that was replaced, yet it can become the root of the
    // emptied document.
    ASSERT_EQ(doc->appendChild(kept, nullptr), S_OK);
    EXPECT_EQ(Xml(doc), "<keep>k</keep>\n");
    ASSERT_TRUE(LoadXml(doc, "<again/>"));
    // A successful load also resets the parse error left by the failed one.
    EXPECT_EQ(ErrorCode(doc), 0);

    // In order: empty text, text without an element, an element that is not closed, two roots, a
    // repeated attribute, and a control character that XML 1.0 forbids.
    const char16_t* garbage[] = {u"", u"plain text", u"<a>", u"<a/><b/>", u"<a x='1' x='2'/>", u"\u0001"};
    for (const char16_t* text : garbage) {
        EXPECT_EQ(doc->loadXML(CComBSTR(text), &ok), S_FALSE) << Utf16ToUtf8(text);
        EXPECT_TRUE(FAILED(ErrorCode(doc)));
    }
}

TEST(LoadSave, MissingFileIsAFailedLoad)
{
    TempDir dir;
    auto doc = Parse("<r/>");
    // Starts as true, so the check shows that the failed load really wrote false.
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(LoadFile(doc, dir.File("absent.xml"), &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    // The cause is found in the parse error, as an HRESULT made from the system error, while load
    // itself returns only S_FALSE.
    EXPECT_EQ(ErrorCode(doc), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(LoadFile(doc, dir.Path(), &ok), S_FALSE) << "a folder is no document";
    std::string path = dir.File("ok.xml");
    WriteBytes(path, "<ok/>");
    // A file URL is accepted as well as a plain path.
    EXPECT_EQ(doc->load(CComVariant(W("file://" + path).c_str()), &ok), S_OK);
}
