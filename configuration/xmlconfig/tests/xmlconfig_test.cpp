// The XmlConfig core: where Load takes the document from, what the attribute getters
// answer, and the copy kept of a file that does not load.

#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "configuration/configinterfaces.h"
#include "trace/tests/engine_fixture.h"
#include "configuration/xmlconfig/tests/configrootclass.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/base/textconv.h"
#include "platform/xml/xmldom.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

using XmlConfig::CXmlConfig;

namespace {

// The temporary stream closes at the end of the statement, so the bytes can be read by the next
// line. Opening truncates, so writing a path again replaces its whole content.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A missing file reads as an empty string, so comparing with non-empty text also proves that the
// file exists.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::u16string RootName(const CXmlConfig& config)
{
    CComBSTR name;
    if (!config.m_spRootElement || FAILED(config.m_spRootElement->GetName(&name)))
        return u"<none>";
    return name.Str();
}

class XmlConfigTest : public TraceEngineTest {
protected:
    // Looks for the fragment inside the text of each write the fixture's engine recorded; writes
    // without text are skipped.
    bool Traced(const std::string& fragment) const
    {
        for (const SRecordedWrite& write : m_engine.Writes()) {
            if (write.text && write.text->find(fragment) != std::string::npos)
                return true;
        }
        return false;
    }

    TempDir dir;
    // The root is named config while the good file's root is settings, so the root name alone
    // tells which source was loaded.
    CComBSTR fallback{u"<config xmlns:xpt='urn:quorvel:veyra:xpt'><fallback/></config>"};
};

TEST_F(XmlConfigTest, LoadTakesThePresentFileElseTheFallbackText)
{
    WriteFile(dir.File("good.xml"), "<settings a='1'/>");
    WriteFile(dir.File("empty.xml"), "");
    WriteFile(dir.File("broken.xml"), "<settings a='1'");
    ::mkdir(dir.File("folder.xml").c_str(), 0700);
    WriteFile(dir.File("конфигурация.xml"), "<настройки/>");

    const struct {
        const char* file;
        const char16_t* root;
    } cases[] = {
        {"good.xml", u"settings"},
        {"missing.xml", u"config"},
        {"empty.xml", u"config"},     // a file of 0 bytes counts as missing
        {"broken.xml", u"config"},    // does not load: the defaults take over
        {"folder.xml", u"config"},
        {"конфигурация.xml", u"настройки"},   // UTF-8 paths reach the file
    };
    for (const auto& c : cases) {
        CXmlConfig config;
        const std::u16string path = Utf8ToUtf16(dir.File(c.file));
        EXPECT_EQ(config.Load(path.c_str(), fallback), S_OK) << c.file;
        EXPECT_EQ(RootName(config), c.root) << c.file;
        // The path is stored even when the fallback text supplied the document, so a later save
        // can go to the file that was asked for.
        EXPECT_EQ(config.m_bstrPath.View(), path) << c.file;
    }
}

// With neither a loadable file nor a text, Load fails but keeps the document it already had. A
// path that was given is stored all the same; a null path leaves the stored one alone.
TEST_F(XmlConfigTest, LoadWithoutFileOrTextChangesOnlyThePath)
{
    CXmlConfig config(nullptr, fallback);
    ASSERT_EQ(RootName(config), u"config");
    // A raw pointer that holds no reference: it is only compared, never called through.
    IConfigElement* before = config.m_spRootElement;

    const std::u16string missing = Utf8ToUtf16(dir.File("missing.xml"));
    EXPECT_EQ(config.Load(missing.c_str(), nullptr), E_INVALIDARG);
    EXPECT_EQ(config.m_bstrPath.View(), missing);
    EXPECT_EQ(config.m_spRootElement.Get(), before);

    EXPECT_EQ(config.Load(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(config.m_bstrPath.View(), missing);
    EXPECT_EQ(config.m_spRootElement.Get(), before);
}

TEST_F(XmlConfigTest, FallbackTextCarryingUtf8BytesLoadsOnTheSecondAttempt)
{
    const std::string utf8 = "<config name='Ворота'/>";
    // The string carries raw UTF-8 in a BSTR counted in bytes: 14 before the name, 12 for its six
    // Cyrillic letters and 3 after it make 29. That is odd, so a length in 16-bit units comes to
    // 14 and misses the final byte; only the byte length covers the whole text.
    BSTR packed = SysAllocStringByteLen(utf8.data(), UINT(utf8.size()));
    CXmlConfig config;
    EXPECT_EQ(config.Load(nullptr, packed), S_OK);
    SysFreeString(packed);
    CComBSTR name;
    ASSERT_EQ(XmlConfig::GetAttributeValue(config.m_spRootElement, u"name", name), S_OK);
    EXPECT_EQ(name.Utf8(), "Ворота");
}

TEST_F(XmlConfigTest, FallbackTextThatNeverParsesFails)
{
    CXmlConfig config;
    CComBSTR garbage(u"<config");
    EXPECT_TRUE(FAILED(config.Load(nullptr, garbage)));
}

TEST_F(XmlConfigTest, WithoutTheDocumentClassLoadIsUnexpected)
{
    ScopedEnv registry("QV_REGISTRY_DIR", dir.Path());   // nothing registered there either
    // The class is missing only while the constructor runs. It is registered again before the
    // checks, so later tests find it, and Load still answers E_UNEXPECTED: an object built without
    // a document does not get one later.
    RevokeConfigRootClass();
    CXmlConfig config(nullptr, fallback);
    RegisterConfigRootClass();
    EXPECT_FALSE(config.m_spConfigRoot);
    EXPECT_FALSE(config.m_spRootElement);
    EXPECT_EQ(config.Load(nullptr, fallback), E_UNEXPECTED);
}

class AttributeGetters : public XmlConfigTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first. A fatal failure further down makes gtest skip the test
        // body, so the tests can use item without checking it.
        XmlConfigTest::SetUp();
        CComBSTR text(u"<item name='Gate' empty='' hex='0x10' oct='010' neg=' -7' plus='+5' tail='12abc'"
                      u" word='abc' huge='99999999999' low='-99999999999'"
                      u" xmlns:x='urn:x' x:mode='fast' spaced=' a  b ' ref='&lt;&amp;'/>");
        ASSERT_EQ(config.Load(nullptr, text), S_OK);
        item = config.m_spRootElement;
    }
    CXmlConfig config;
    ComPtr<IConfigElement> item;
};

TEST_F(AttributeGetters, TextOfPresentEmptyAndMissingAttributes)
{
    CComBSTR value(u"old");
    EXPECT_EQ(XmlConfig::GetAttributeValue(item, u"name", value), S_OK);
    EXPECT_EQ(value.View(), u"Gate");
    EXPECT_EQ(XmlConfig::GetAttributeValue(item, u"empty", value), S_OK);
    EXPECT_EQ(value.Length(), 0u);

    // A missing attribute leaves the caller's variable as it was, so a default can be put there
    // before the call. An attribute that is present but empty does overwrite it, as checked above.
    value = CComBSTR(u"kept");
    EXPECT_EQ(XmlConfig::GetAttributeValue(item, u"absent", value), kConfigNotFound);
    EXPECT_EQ(value.View(), u"kept");

    std::string narrow = "kept";
    EXPECT_EQ(XmlConfig::GetAttributeText(item, u"absent", narrow), kConfigNotFound);
    EXPECT_EQ(narrow, "kept");
    EXPECT_EQ(XmlConfig::GetAttributeText(item, u"name", narrow), S_OK);
    EXPECT_EQ(narrow, "Gate");

    // Values as written (entities resolved, blanks kept); a prefixed name as written; a
    // namespace declaration is no attribute.
    const struct { const char16_t* name; HRESULT hr; const char16_t* text; } cases[] = {
        {u"spaced", S_OK, u" a  b "},
        {u"ref", S_OK, u"<&"},
        {u"x:mode", S_OK, u"fast"},
        {u"mode", kConfigNotFound, u"kept"},
        {u"xmlns:x", kConfigNotFound, u"kept"},
        {u"", kConfigNotFound, u"kept"},
    };
    for (const auto& c : cases) {
        // Reset on each round, because a successful case overwrites the value and would hide
        // whether the next one left it alone.
        value = CComBSTR(u"kept");
        EXPECT_EQ(XmlConfig::GetAttributeValue(item, c.name, value), c.hr) << Utf16ToUtf8(c.name);
        EXPECT_EQ(value.View(), std::u16string_view(c.text)) << Utf16ToUtf8(c.name);
    }
}

TEST_F(AttributeGetters, ObjectsThatAreNoElement)
{
    CComBSTR value(u"kept");
    EXPECT_EQ(XmlConfig::GetAttributeValue(nullptr, u"name", value), E_POINTER);

    ComPtr<IConfigAttribute> attribute;
    CComBSTR name(u"name");
    ASSERT_EQ(item->GetAttribute(name, &attribute), S_OK);
    // An attribute object is a valid COM object but no element, so the answer differs from the one
    // for null, and the output is again untouched.
    EXPECT_EQ(XmlConfig::GetAttributeValue(attribute, u"name", value), E_NOINTERFACE);
    EXPECT_EQ(value.View(), u"kept");

    // The DOM element behind the wrapper answers as well.
    ComPtr<IXMLDOMElement> dom;
    ASSERT_EQ(item.QueryInterface(&dom), S_OK);
    EXPECT_EQ(XmlConfig::GetAttributeValue(dom, u"name", value), S_OK);
    EXPECT_EQ(value.View(), u"Gate");
}

TEST_F(AttributeGetters, IntegersAsCReadsThem)
{
    const struct {
        const char16_t* name;
        HRESULT hr;
        int value;   // after the call, starting from 1234
    } cases[] = {
        {u"hex", S_OK, 16},
        {u"oct", S_OK, 8},
        {u"neg", S_OK, -7},
        {u"plus", S_OK, 5},
        {u"tail", S_OK, 12},
        {u"huge", S_OK, INT_MAX},
        {u"low", S_OK, INT_MIN},
        {u"word", XmlConfig::kMalformedValue, 1234},
        {u"empty", XmlConfig::kMalformedValue, 1234},
        {u"absent", kConfigNotFound, 1234},
    };
    for (const auto& c : cases) {
        // None of the attributes holds 1234, so finding it afterwards proves that a failed call
        // wrote nothing.
        int value = 1234;
        EXPECT_EQ(XmlConfig::GetAttributeInt(item, c.name, value), c.hr) << Utf16ToUtf8(c.name);
        EXPECT_EQ(value, c.value) << Utf16ToUtf8(c.name);
    }
}

// "0x" and "0xg" lack a hexadecimal digit after the x, so the leading 0 alone is the number. "08"
// is octal and stops at the 8, giving 0. "-2147483648" reaches exactly the largest magnitude that
// is kept, so it is exact, while 4294967296 passes it and saturates to INT_MAX. Without a digit
// the value stays -1.
TEST(ParseCInt, EdgesOfTheConversion)
{
    const struct {
        const char* text;
        bool ok;
        int value;
    } cases[] = {
        {"0", true, 0},        {"0x", true, 0},        {"0xg", true, 0},     {"08", true, 0},
        {"0X1f", true, 31},    {"-0x10", true, -16},   {"\t\n 42", true, 42}, {"2147483647", true, INT_MAX},
        {"-2147483648", true, INT_MIN}, {"4294967296", true, INT_MAX}, {"", false, -1}, {"-", false, -1},
        {"x10", false, -1},    {" ", false, -1},
    };
    for (const auto& c : cases) {
        int value = -1;
        EXPECT_EQ(XmlConfig::ParseCInt(std::string_view(c.text), value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
}

class UnloadableFile : public XmlConfigTest {
protected:
    std::string path = dir.File("settings.xml");
    // Ends inside a tag, so it cannot parse, yet it is not empty and so counts as a present file.
    std::string broken = "<config><cams><item name='Gate'";
};

TEST_F(UnloadableFile, IsCopiedAsideBeforeTheDocumentReplacesIt)
{
    WriteFile(path, broken);
    ::chmod(path.c_str(), 0640);
    const std::u16string widePath = Utf8ToUtf16(path);
    CXmlConfig config;
    ASSERT_EQ(config.Load(widePath.c_str(), fallback), S_OK);   // the defaults
    EXPECT_EQ(RootName(config), u"config");

    EXPECT_TRUE(Traced("configuration file " + path + " does not load"));

    // Must come before Save, which writes to the same path and would destroy the only copy of the
    // broken text.
    EXPECT_EQ(XmlConfig::KeepUnloadableFile(path), S_OK);
    EXPECT_TRUE(Traced("a copy is kept as " + path + ".bad"));
    ASSERT_EQ(config.m_spConfigRoot->Save(config.m_bstrPath, nullptr), S_OK);

    EXPECT_EQ(ReadFile(path + ".bad"), broken);
    struct stat st {};
    ASSERT_EQ(::stat((path + ".bad").c_str(), &st), 0);
    // The copy takes the permission bits of the original through fchmod, so the result does not
    // depend on the umask of the test run.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The saved document loads, so a further save keeps nothing more.
    EXPECT_EQ(XmlConfig::KeepUnloadableFile(path), S_FALSE);
    EXPECT_FALSE(Exists(path + ".bad2"));
}

TEST_F(UnloadableFile, EarlierCopiesAreNeverOverwritten)
{
    WriteFile(path, broken);
    WriteFile(path + ".bad", "first");
    // No second argument is passed, so the copy is not remembered by its bytes, and the call at
    // the end of this test has to look for a free name again.
    EXPECT_EQ(XmlConfig::KeepUnloadableFile(path), S_OK);
    EXPECT_EQ(ReadFile(path + ".bad"), "first");
    EXPECT_EQ(ReadFile(path + ".bad2"), broken);

    // The names run from .bad, .bad2 up to .bad100. With the first two present, filling 3 to 100
    // leaves none free, and the call fails instead of replacing a copy.
    for (int n = 3; n <= 100; ++n)
        WriteFile(path + ".bad" + std::to_string(n), "taken");
    EXPECT_TRUE(FAILED(XmlConfig::KeepUnloadableFile(path)));   // the caller must not save
}

TEST_F(UnloadableFile, AFileSeenLoadingIsCheckedAgainOnceItsBytesChange)
{
    // Loaded once: the same bytes need no copy. Rewritten in place with the same size and
    // time stamp, the file no longer loads and is kept.
    const std::string good = "<config><cams/></config>";
    WriteFile(path, good);
    const std::u16string widePath = Utf8ToUtf16(path);
    CXmlConfig config;
    ASSERT_EQ(config.Load(widePath.c_str(), fallback), S_OK);
    EXPECT_EQ(XmlConfig::KeepUnloadableFile(path), S_FALSE);

    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    std::string same(good.size(), ' ');
    // good has 24 bytes and broken 31, so the first 24 of broken are taken: the text ends after
    // "<item name" and cannot parse, while the file size stays the same.
    same.replace(0, broken.size() < same.size() ? broken.size() : same.size(), broken, 0, same.size());
    {
        // Mode r+b writes over the existing bytes without truncating the file.
        std::FILE* f = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(same.data(), 1, same.size(), f), same.size());
        std::fclose(f);
    }
    // Puts both time stamps back, so only the content differs from the file that loaded. The call
    // below can return S_OK only because the bytes are hashed.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(XmlConfig::KeepUnloadableFile(path), S_OK);
    EXPECT_EQ(ReadFile(path + ".bad"), same);

    // A file written from a loaded document and noted as such needs no copy.
    ASSERT_EQ(config.m_spConfigRoot->Save(config.m_bstrPath, nullptr), S_OK);
    XmlConfig::NoteLoadableFile(path);
    EXPECT_EQ(XmlConfig::KeepUnloadableFile(path), S_FALSE);
    EXPECT_FALSE(Exists(path + ".bad2"));
    // Noting a broken file changes nothing its bytes say once they differ.
    WriteFile(path, broken);
    // The note made above belongs to the saved bytes, so it no longer matches. The name .bad is
    // taken by the earlier copy, hence .bad2.
    EXPECT_EQ(XmlConfig::KeepUnloadableFile(path), S_OK);
    EXPECT_EQ(ReadFile(path + ".bad2"), broken);
}

// Missing and empty files stop at the presence check. The good one was never loaded or noted here,
// so it is parsed into a scratch document before S_FALSE is returned.
TEST_F(UnloadableFile, NothingToKeepForMissingEmptyOrGoodFiles)
{
    EXPECT_EQ(XmlConfig::KeepUnloadableFile(path), S_FALSE);
    WriteFile(path, "");
    EXPECT_EQ(XmlConfig::KeepUnloadableFile(path), S_FALSE);
    WriteFile(path, "<config/>");
    EXPECT_EQ(XmlConfig::KeepUnloadableFile(path), S_FALSE);
    EXPECT_FALSE(Exists(path + ".bad"));
}

}   // namespace
