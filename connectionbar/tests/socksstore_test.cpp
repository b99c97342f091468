// The per-user store of SOCKS5 proxy passwords: protected values keyed by user, host and
// port, the proxy texts that put a password there, and a store read under another user's
// key.
#include <gtest/gtest.h>

#include "platform/base/textconv.h"
#include "platform/registry/registry.h"
#include "connectionbar/proxypassword.h"
#include "connectionbar/socksstore.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace socksstore_test {

using namespace NSServerSearch;

class SocksStore : public ::testing::Test {
protected:
    static std::u16string RawValue(const char16_t* name)
    {
        CRegKey key;
        std::u16string value;
        if (key.Open(HKEY_CURRENT_USER, kSocksPasswordsKey, KEY_READ) == ERROR_SUCCESS)
            (void)key.QueryStringValue(name, value);
        return value;
    }

    TempDir m_dir;
    ScopedEnv m_appData{"QV_APPDATA", m_dir.Path()};
    ScopedEnv m_registry{"QV_REGISTRY_DIR", m_dir.Path() + "/registry"};
};

TEST_F(SocksStore, PasswordsAreKeptProtectedAndFoundOnlyUnderTheirOwnLogin)
{
    ASSERT_EQ(StoreSocksPassword("op@r", "Proxy.Example", 1080, "s3cr:t w\xC3\xB6rd"), S_OK);
    const std::u16string raw = RawValue(u"6f704072@proxy.example:1080");
    EXPECT_EQ(raw.rfind(kProtectedPasswordPrefix, 0), 0u) << Utf16ToUtf8(raw);
    EXPECT_EQ(Utf16ToUtf8(raw).find("s3cr"), std::string::npos);

    std::string password;
    EXPECT_TRUE(LookUpSocksPassword("op@r", "PROXY.example", 1080, password));   // host in any case
    EXPECT_EQ(password, "s3cr:t w\xC3\xB6rd");
    const struct {
        const char* user;
        const char* host;
        std::uint16_t port;
    } others[] = {{"Op@r", "proxy.example", 1080}, {"op@r", "proxy.example", 1081}, {"op@r", "other", 1080},
                  {"", "proxy.example", 1080}};
    for (const auto& o : others) {
        EXPECT_FALSE(LookUpSocksPassword(o.user, o.host, o.port, password)) << o.user << "@" << o.host << ":" << o.port;
        EXPECT_TRUE(password.empty());
    }

    ASSERT_EQ(StoreSocksPassword("op@r", "proxy.example", 1080, "newer"), S_OK);   // replaced
    EXPECT_TRUE(LookUpSocksPassword("op@r", "proxy.example", 1080, password));
    EXPECT_EQ(password, "newer");
    EXPECT_EQ(StoreSocksPassword("", "proxy.example", 1080, "x"), E_INVALIDARG);
}

TEST_F(SocksStore, OnlySocksProxyTextsWithALoginAndPasswordAreRemembered)
{
    const struct {
        const char16_t* text;
        const char* user;
        const char* password;   // null: nothing stored
    } cases[] = {
        {u"socks://us%20er:p%40ss%3Aw@127.0.0.9:1090", "us er", "p@ss:w"},
        {u"SOCKS://op:pw@Host.Local:1091", "op", "pw"},
        {u"socks://op@127.0.0.9:1092", "op", nullptr},           // the display form: no password given
        {u"socks://:pw@127.0.0.9:1093", "", nullptr},            // no user to key it by
        {u"https://op:pw@127.0.0.9:1094", "op", nullptr},
        {u"socks://127.0.0.9:1095", "", nullptr},
        {u"", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.text));
        EXPECT_EQ(RememberSocksPassword(c.text), S_OK);
        const std::string host = std::u16string_view(c.text).find(u"Host.Local") != std::u16string_view::npos
                                     ? "host.local"
                                     : "127.0.0.9";
        const std::u16string text(c.text);
        const std::uint16_t port =
            text.empty() ? 0 : static_cast<std::uint16_t>(std::stoul(Utf16ToUtf8(text.substr(text.rfind(u':') + 1))));
        std::string password;
        EXPECT_EQ(LookUpSocksPassword(c.user, host, port, password), c.password != nullptr);
        EXPECT_EQ(password, c.password ? c.password : "");
    }
}

// The store's values are bound to the user's key file: under another key they give nothing.
TEST_F(SocksStore, AValueUnderAnotherUsersKeyIsNotFound)
{
    ASSERT_EQ(StoreSocksPassword("op", "127.0.0.9", 1080, "pw"), S_OK);
    TempDir other;
    ScopedEnv elsewhere("QV_APPDATA", other.Path());
    std::string password;
    EXPECT_FALSE(LookUpSocksPassword("op", "127.0.0.9", 1080, password));
    EXPECT_TRUE(password.empty());
}

}   // namespace socksstore_test
