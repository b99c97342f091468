// The key setting as the builder and the reader meet it: the default when it is absent, a
// key of the site's own when it is set, and a clear refusal, traced by name, when it is not
// 16 bytes of REG_BINARY.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "trace/logengine.h"
#include "trace/tests/recording_engine.h"
#include "platform/base/clock.h"
#include "securityhelper/blobreader.h"
#include "securityhelper/credentialblob.h"
#include "securityhelper/credentialkey.h"
#include "securityhelper/tests/blobtest.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

using namespace blobtest;

namespace {

// Puts a recording engine behind the trace log and an empty registry directory behind the key
// setting, so a test can check both the result and what was traced. The log takes its engine from
// a plain function without arguments, which is why the current engine is held in a static member.
class CredentialKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLogEngineForTesting();
        SetLogEngineClockForTesting(&m_clock);
        s_engine = &m_engine;
        SetLogEngineEntryForTesting(&Entry);
    }
    void TearDown() override
    {
        // The log is reset before its entry and clock are taken away: both lead to members of this
        // fixture, which is destroyed right after.
        ResetLogEngineForTesting();
        SetLogEngineEntryForTesting(nullptr);
        SetLogEngineClockForTesting(nullptr);
        s_engine = nullptr;
    }
    static ILogEngine* Entry() { return s_engine; }

    // The blob built from the setting, or the builder's failure.
    HRESULT BuildFromSetting(Blob& blob, DWORD& count)
    {
        // The overload without a key argument is the one that reads the setting.
        return BuildAuthenticationBlob(u"operator", u"secret", blob.data(), &count);
    }
    // Builds with an explicit key and the same name and password as BuildFromSetting, so it serves
    // as the reference for what a given key must produce.
    static Blob BuildWith(const CredentialBlobKey& key)
    {
        Blob blob{};
        DWORD count = 0;
        EXPECT_EQ(BuildAuthenticationBlob(u"operator", u"secret", key, blob.data(), &count), S_OK);
        return blob;
    }

    static inline ILogEngine* s_engine = nullptr;
    ManualClock m_clock;
    RecordingEngine m_engine;
    TempDir m_dir;
    ScopedEnv m_env{"QV_REGISTRY_DIR", m_dir.Path()};
};

TEST_F(CredentialKeyTest, AbsentSettingGivesTheBuiltInDefault)
{
    // First without the key SOFTWARE\Quorvel\Marnholt, then with the key holding other values.
    for (bool withOtherValues : {false, true}) {
        // The two passes reach the default by different ways: first the registry key itself cannot
        // be found, then it exists but lacks the value.
        if (withOtherValues) {
            CRegKey k;
            ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, kCredentialKeyPath), LONG(ERROR_SUCCESS));
            ASSERT_EQ(k.SetDWORDValue(u"ThreadPoolMaxSize", 8), LONG(ERROR_SUCCESS));
        }
        CredentialBlobKey key;
        ASSERT_EQ(ReadCredentialBlobKey(key), S_OK);
        EXPECT_EQ(key.Bytes(), CredentialBlobKey::Default().Bytes());

        Blob blob{};
        DWORD count = 0;
        ASSERT_EQ(BuildFromSetting(blob, count), S_OK);
        EXPECT_EQ(count, kCredentialBlobSize);
        EXPECT_EQ(Hex(blob), Hex(BuildWith(CredentialBlobKey::Default())));
    }
    // Checked after both passes, so it covers the missing key as well as the missing value.
    EXPECT_TRUE(m_engine.Writes().empty()) << "the default is no failure";
}

TEST_F(CredentialKeyTest, ASiteKeyIsUsedByBuilderAndReaderAlike)
{
    ASSERT_TRUE(SetKeySetting(TestKey()));
    Blob blob{};
    DWORD count = 0;
    ASSERT_EQ(BuildFromSetting(blob, count), S_OK);
    EXPECT_EQ(Hex(blob), Hex(BuildWith(TestKey())));
    // Without this check a builder that ignored the setting could go unnoticed if both keys gave
    // the same blob.
    EXPECT_NE(Hex(blob), Hex(BuildWith(CredentialBlobKey::Default())));

    std::u16string name;
    std::u16string password;
    // The reader is called without a key too, so builder and reader each look up the setting for
    // themselves and must arrive at the same one.
    ASSERT_EQ(ReadAuthenticationBlob(blob.data(), count, name, password), S_OK);
    EXPECT_EQ(name, u"operator");
    EXPECT_EQ(password, u"secret");
    EXPECT_TRUE(m_engine.Writes().empty()) << "a good build traces nothing";
}

TEST_F(CredentialKeyTest, ASettingOfAnotherLengthOrTypeIsRefusedByName)
{
    // The lengths 15 and 17 lie on either side of the valid 16. The text is exactly 16 bytes long,
    // so only its type can be the reason for refusing it.
    const struct {
        const char* what;
        DWORD type;
        std::vector<BYTE> data;
    } cases[] = {
        {"empty", REG_BINARY, {}},
        {"15 bytes", REG_BINARY, std::vector<BYTE>(15, 0x5A)},
        {"17 bytes", REG_BINARY, std::vector<BYTE>(17, 0x5A)},
        {"256 bytes", REG_BINARY, std::vector<BYTE>(256, 0x5A)},
        {"a DWORD", REG_DWORD, {1, 2, 3, 4}},
        {"a text of 16 bytes", REG_SZ, {'k', 0, 'e', 0, 'y', 0, 'k', 0, 'e', 0, 'y', 0, 'k', 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(SetKeySetting(c.type, c.data));
        // The engine keeps its records across the cases, so each case counts from where the last
        // one ended.
        const std::size_t tracesBefore = m_engine.Writes().size();

        // Starts as a filled key, so the zero bytes found afterwards show that the refusal cleared
        // it.
        CredentialBlobKey key = TestKey();
        EXPECT_EQ(ReadCredentialBlobKey(key), kCredentialKeyInvalid);
        EXPECT_EQ(key.Bytes(), (std::array<BYTE, kCredentialKeySize>{})) << "a refused key is not handed out";

        Blob blob;
        blob.fill(0xCC);
        DWORD count = 7;
        EXPECT_EQ(BuildFromSetting(blob, count), kCredentialKeyInvalid);
        EXPECT_EQ(count, 7u);
        EXPECT_EQ(Hex(blob), std::string(256, 'c'));

        std::u16string name = u"keep";
        std::u16string password = u"keep";
        // Built with an explicit key, so it does not touch the bad setting and adds no trace. The
        // blob itself is good, which leaves the setting as the only reason for the reader to
        // refuse.
        const Blob someBlob = BuildWith(TestKey());
        EXPECT_EQ(ReadAuthenticationBlob(someBlob.data(), kCredentialBlobSize, name, password), kCredentialKeyInvalid);
        EXPECT_EQ(name, u"keep");

        const std::vector<SRecordedWrite> writes = m_engine.Writes();
        // The three are the direct read of the key, the builder and the reader, each of which
        // looked up the setting once.
        ASSERT_EQ(writes.size(), tracesBefore + 3) << "one line per refusal";
        for (std::size_t n = tracesBefore; n < writes.size(); ++n) {
            ASSERT_TRUE(writes[n].text.has_value());
            const std::string& text = *writes[n].text;
            EXPECT_NE(text.find("HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvel\\Marnholt\\CredentialBlobKey"), std::string::npos)
                << text;
            EXPECT_NE(text.find("16 bytes"), std::string::npos) << text;
            EXPECT_EQ(writes[n].category, "error");
        }
    }
}

TEST_F(CredentialKeyTest, AnUnreadableRegistryIsAFailureNotTheDefault)
{
    // A silent fall-back to the default would make every login fail at the host without a word.
    {
        // Puts a file with unusable content where the registry keeps its machine part. It is
        // closed before the build, so the text has reached the disk when the registry is read.
        std::FILE* f = std::fopen(m_dir.File("machine.qvreg").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("this is no registry file\n", f);
        std::fclose(f);
    }
    Blob blob{};
    DWORD count = 0;
    EXPECT_EQ(BuildFromSetting(blob, count), HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT));
    // Still the starting value: a failed key lookup ends the build before any output is written.
    EXPECT_EQ(count, 0u);
    const std::vector<SRecordedWrite> writes = m_engine.Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_NE(writes[0].text->find("HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvel\\Marnholt"), std::string::npos)
        << *writes[0].text;
}

TEST_F(CredentialKeyTest, RefusalsTraceNeitherNamesNorPasswordsNorKeys)
{
    // With a valid key in place, the length of the texts is the only thing left to refuse.
    ASSERT_TRUE(SetKeySetting(TestKey()));
    const std::u16string longName(30, u'N');
    Blob blob{};
    DWORD count = 0;
    EXPECT_EQ(BuildAuthenticationBlob(longName.c_str(), u"hunter2", blob.data(), &count), E_INVALIDARG);
    // The password is five times "hunter2", 35 units and so over the limit of 29, while the name
    // is short enough. The refusal therefore concerns the password alone.
    EXPECT_EQ(BuildAuthenticationBlob(u"operator", u"hunter2hunter2hunter2hunter2hunter2", blob.data(), &count),
              E_INVALIDARG);
    const std::vector<SRecordedWrite> writes = m_engine.Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_NE(writes[0].text->find("user name is longer than 29"), std::string::npos) << *writes[0].text;
    EXPECT_NE(writes[1].text->find("password is longer than 29"), std::string::npos) << *writes[1].text;
    // Both lines are searched for all the texts, so a password refusal that mentioned the accepted
    // name would be caught too. Fragments such as "NNN" also find a text that was cut short.
    for (const SRecordedWrite& w : writes) {
        EXPECT_EQ(w.text->find("NNN"), std::string::npos) << *w.text;
        EXPECT_EQ(w.text->find("hunter"), std::string::npos) << *w.text;
        EXPECT_EQ(w.text->find("operator"), std::string::npos) << *w.text;
    }
}

}   // namespace
