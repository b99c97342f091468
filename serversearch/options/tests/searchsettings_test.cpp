// The settings table: defaults, the proxy-port rule, values of another type, the stored
// SOCKS5 password in both forms, address ranges and the computer history.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/base/textconv.h"
#include "platform/com/comptr.h"
#include "platform/com/storage.h"
#include "platform/registry/registry.h"
#include "connectionbar/proxypassword.h"
#include "serversearch/options/searchsettings.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace {

using namespace NSServerSearch;

// Tests how the network settings, search speed, address ranges and computer history are read from
// and written to the option tree. Most tests put raw values into nodes, call the load function and
// compare the resulting fields; others save first and then inspect the nodes or load them back.
// Passwords also depend on state outside the tree: a key setting in the registry for the legacy
// form and a key file in the application data folder for the protected one. The fixture therefore
// points both places at a temporary folder, new for each test.
class SearchSettings : public ::testing::Test {
protected:
    // Must stay the first member: the two below build their values from its path, and it is
    // destroyed after them.
    TempDir m_dir;
    ScopedEnv m_appData{"QV_APPDATA", m_dir.Path()};
    ScopedEnv m_registry{"QV_REGISTRY_DIR", m_dir.Path() + "/registry"};

    // Stores the value with its type unchanged, creating the node when needed, so a test can plant
    // a type the settings do not expect.
    static void Set(CGenericOptionTree& tree, const char* path, const CComVariant& value)
    {
        ASSERT_EQ(VariantCopy(&tree.FindNode(path)->Value(), &value), S_OK);
    }
    static CComVariant Unsigned(DWORD v)
    {
        CComVariant r;
        r.vt = VT_UI4;
        r.ulVal = v;
        return r;
    }
};

TEST_F(SearchSettings, FreshTreeGivesDefaultsAndStoresTheNodesItCreated)
{
    CGenericOptionTree tree;
    const SNetworkOptions o = LoadNetworkOptions(tree);
    // Compares every field at once through the defaulted operator; the checks after it pin the
    // numbers themselves, which a changed default would otherwise carry along unnoticed.
    EXPECT_EQ(o, SNetworkOptions());
    EXPECT_EQ(o.connectionPort, 3107u);
    EXPECT_EQ(o.httpsPort, 8080u);
    EXPECT_EQ(o.socks5Port, 1080u);
    EXPECT_EQ(o.proxyType, kProxyTypeHttps);
    EXPECT_EQ(ReadSearchSpeed(tree), 2);
    // Loading created the port node although its address is absent and the port was therefore
    // taken from the default.
    ASSERT_NE(tree.FindNode("NetworkOptions/HTTPSProxyPort", true), nullptr);

    ComPtr<IStorage> storage;
    ASSERT_EQ(StgCreateMemoryStorage(&storage), S_OK);
    ASSERT_TRUE(tree.SaveToStorage(storage));
    CGenericOptionTree loaded;
    ASSERT_TRUE(loaded.LoadFromStorage(storage));
    COptionNode* options = loaded.FindNode("NetworkOptions", true);
    ASSERT_NE(options, nullptr);
    // NetworkOptions is only a parent: it has no value, and saving and loading must not give it
    // one.
    EXPECT_EQ(options->Value().vt, VT_EMPTY);
    EXPECT_NE(loaded.FindNode("NetworkOptions/HTTPSProxyPort", true), nullptr);
}

TEST_F(SearchSettings, ProxyPortFollowsItsAddress)
{
    CGenericOptionTree tree;
    Set(tree, "NetworkOptions/HTTPSProxyPort", Unsigned(3128));
    EXPECT_EQ(LoadNetworkOptions(tree).httpsPort, 8080u);   // no address: the default
    Set(tree, "NetworkOptions/HTTPSProxyAddress", CComVariant(u"127.0.0.1"));
    // The stored 3128 was there all along; it counts only now that the address node has a value.
    EXPECT_EQ(LoadNetworkOptions(tree).httpsPort, 3128u);
    Set(tree, "NetworkOptions/SOCKS4ProxyAddress", CComVariant(u""));   // present, port node empty
    // The earlier loads created the SOCKS4 port node without a value. Now that the address is
    // present the node is read, and VT_EMPTY converts to 0, not to the default 1080.
    EXPECT_EQ(LoadNetworkOptions(tree).socks4Port, 0u);
    // Each proxy kind looks at its own address: SOCKS5 has none and keeps its default.
    EXPECT_EQ(LoadNetworkOptions(tree).socks5Port, 1080u);
}

TEST_F(SearchSettings, AStoredConnectionPortOfZeroReadsAsTheDefault)
{
    CGenericOptionTree tree;
    // The node exists and holds a proper VT_UI4, so it is the value 0 itself that is replaced by
    // 3107.
    Set(tree, "NetworkOptions/ConnectionPort", Unsigned(0));
    EXPECT_EQ(LoadNetworkOptions(tree).connectionPort, 3107u);
    Set(tree, "NetworkOptions/ConnectionPort", Unsigned(8081));
    EXPECT_EQ(LoadNetworkOptions(tree).connectionPort, 8081u);
}

TEST_F(SearchSettings, ValuesOfAnotherTypeAreConvertedOrDefaulted)
{
    // Three of the values can be converted: the text "8081" to a number, the number 1 to true and
    // 77 to the text "77". The other two are texts without a number and fall back to 210 and 2.
    CGenericOptionTree tree;
    Set(tree, "NetworkOptions/ConnectionPort", CComVariant(u"8081"));
    Set(tree, "NetworkOptions/UseProxy", CComVariant(LONG(1)));
    Set(tree, "NetworkOptions/ProxyType", CComVariant(u"not a number"));
    Set(tree, "NetworkOptions/SOCKS5User", CComVariant(LONG(77)));
    Set(tree, "NetworkOptions/SearchSpeed", CComVariant(u"x"));
    const SNetworkOptions o = LoadNetworkOptions(tree);
    EXPECT_EQ(o.connectionPort, 8081u);
    EXPECT_TRUE(o.useProxy);
    EXPECT_EQ(o.proxyType, kProxyTypeHttps);
    EXPECT_EQ(o.socks5User, u"77");
    EXPECT_EQ(ReadSearchSpeed(tree), 2);
}

TEST_F(SearchSettings, LegacyPasswordsReadWithTheFirstKeyCharacterOnly)
{
    // Known answers of the legacy form under "TarpQun".
    EXPECT_EQ(EncipherLegacyProxyPassword(u"Geheim!1", u"TarpQun"), u"hXWChYsP8KJ1uwe9blB/Byvu");
    EXPECT_EQ(EncipherLegacyProxyPassword(u"", u"TarpQun"), u"wnM=");
    // The one-letter key gives the same result as "TarpQun", since only the first character takes
    // part.
    EXPECT_EQ(EncipherLegacyProxyPassword(u"Geheim!1", u"T"), u"hXWChYsP8KJ1uwe9blB/Byvu");

    CGenericOptionTree tree;
    // The text lacks the protected prefix, so it is read as the legacy form. No key has been set
    // in this test's registry folder yet, so the read works with the default one.
    Set(tree, "NetworkOptions/SOCKS5Password", CComVariant(u"hXWChYsP8KJ1uwe9blB/Byvu"));
    EXPECT_EQ(LoadNetworkOptions(tree).socks5Password, u"Geheim!1");
    Set(tree, "NetworkOptions/SOCKS5Password", CComVariant(u"wnM="));
    EXPECT_EQ(LoadNetworkOptions(tree).socks5Password, u"");

    // Another key setting with another first character reads something else.
    CRegKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, u"Software\\Quorvel\\Marnholt\\NetworkSearch"), LONG(ERROR_SUCCESS));
    // "Xyz" differs from "TarpQun" in its first character, which is enough to change what is read.
    ASSERT_EQ(key.SetStringValue(u"ProxyPasswordKey", u"Xyz"), LONG(ERROR_SUCCESS));
    Set(tree, "NetworkOptions/SOCKS5Password", CComVariant(u"hXWChYsP8KJ1uwe9blB/Byvu"));
    EXPECT_NE(LoadNetworkOptions(tree).socks5Password, u"Geheim!1");
    // Only the T agrees with the original key, yet the password reads correctly again. The tree
    // was not touched in between, so the key setting is looked up anew on each load.
    ASSERT_EQ(key.SetStringValue(u"ProxyPasswordKey", u"Tzzzzzz"), LONG(ERROR_SUCCESS));
    EXPECT_EQ(LoadNetworkOptions(tree).socks5Password, u"Geheim!1");

    // Garbage decodes to whatever it gives, without failing.
    Set(tree, "NetworkOptions/SOCKS5Password", CComVariant(u"@@ not base64 {}"));
    (void)LoadNetworkOptions(tree);
}

TEST_F(SearchSettings, SavedPasswordsAreProtectedByAPerUserKeyAndRoundTrip)
{
    // Runs once with no password and once with one holding punctuation and a non-ASCII letter, as
    // both must survive the round trip.
    for (const std::u16string& password : {std::u16string(), std::u16string(u"p@ss:w\u00F6rd{}")}) {
        CGenericOptionTree tree;
        SNetworkOptions o;
        o.connectionPort = 0;
        o.useProxy = true;
        o.proxyType = kProxyTypeSocks5;
        o.socks5Address = u"127.0.0.1";
        // Differs from the default 1080, so the comparison below can tell a port read from its
        // node from a defaulted one.
        o.socks5Port = 1081;
        o.socks5User = u"op";
        o.socks5Password = password;
        ASSERT_EQ(SaveNetworkOptions(tree, o), S_OK);
        EXPECT_EQ(o.connectionPort, 3107u);   // 0 is shown and stored as the default
        const VARIANT& stored = tree.FindNode("NetworkOptions/SOCKS5Password")->Value();
        ASSERT_EQ(stored.vt, VT_BSTR);
        const std::u16string text(stored.bstrVal);
        // rfind with position 0 only matches at the start, so this means "begins with the prefix".
        // It holds for the empty password too.
        EXPECT_EQ(text.rfind(kProtectedPasswordPrefix, 0), 0u);
        if (!password.empty()) {
            EXPECT_EQ(Utf16ToUtf8(text).find("ss"), std::string::npos);
        }
        const SNetworkOptions back = LoadNetworkOptions(tree);
        // The save wrote 3107 back into o, which is why the loaded options equal it although the
        // test started with port 0. The unused HTTPS and SOCKS4 addresses were written as well, so
        // their ports now come from the nodes.
        EXPECT_EQ(back, o) << back.connectionPort << " " << back.httpsPort << " " << back.socks4Port << " "
                           << back.socks5Port << " " << Utf16ToUtf8(back.socks5Password) << " " << back.useProxy;
        // The save stores each field in the type the settings table gives, whatever the node held
        // before.
        EXPECT_EQ(tree.FindNode("NetworkOptions/UseProxy")->Value().vt, VT_BOOL);
        EXPECT_EQ(tree.FindNode("NetworkOptions/ProxyType")->Value().vt, VT_I4);
        EXPECT_EQ(tree.FindNode("NetworkOptions/ConnectionPort")->Value().vt, VT_UI4);
    }
    struct stat st {};
    // Saving a password has created the key file.
    ASSERT_EQ(::stat(ProxyPasswordKeyFile().c_str(), &st), 0);
    // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Tampering or another user's data folder: the password reads as empty.
    CGenericOptionTree tree;
    SNetworkOptions o;
    o.socks5Password = u"secret";
    ASSERT_EQ(SaveNetworkOptions(tree, o), S_OK);
    std::u16string text(tree.FindNode("NetworkOptions/SOCKS5Password")->Value().bstrVal);
    // Swapping between A and B guarantees a changed character whatever stood there. Only this copy
    // is altered; the node keeps the intact value.
    text[text.size() - 3] = text[text.size() - 3] == u'A' ? u'B' : u'A';
    // Starts non-empty to show that a failed read clears the output.
    std::u16string password = u"x";
    EXPECT_FALSE(DecipherProxyPassword(text, password));
    EXPECT_EQ(password, u"");
    TempDir other;
    ScopedEnv elsewhere("QV_APPDATA", other.Path());
    // The value in the tree is undamaged, so it is the other folder, without the key it was
    // written under, that makes the password read as empty.
    EXPECT_EQ(LoadNetworkOptions(tree).socks5Password, u"");
}

TEST_F(SearchSettings, AddressRangesAndComputerHistory)
{
    CGenericOptionTree tree;
    EXPECT_EQ(ReadAddressRanges(tree), (std::vector<SAddressRange>{{0xC0A80101, 0xC0A801FF}}));
    const std::vector<SAddressRange> ranges{{0x7F000001, 0x7F000004}, {0x7F000102, 0x7F000102}};
    WriteAddressRanges(tree, ranges);
    WriteAddressRanges(tree, ranges);   // rewritten whole
    EXPECT_EQ(ReadAddressRanges(tree), ranges);
    // Paths split at slashes only, so the dots and the dash stay part of one child name.
    EXPECT_NE(tree.FindNode("NetworkOptions/IPList/127.0.0.1-127.0.0.4/Begin", true), nullptr);
    // Two children after two writes: the second write replaced the first one's nodes instead of
    // adding to them.
    EXPECT_EQ(tree.FindNode("NetworkOptions/IPList", true)->GetChildren().size(), 2u);

    // The eleventh name exceeds the limit of ten and pushes out host1.
    for (int i = 1; i <= 11; ++i)
        AddComputerHistory(tree, u"host" + Utf8ToUtf16(std::to_string(i)));
    AddComputerHistory(tree, u"host5");   // already there: stays where it is
    const std::vector<std::u16string> names = ReadComputerHistory(tree);
    ASSERT_EQ(names.size(), 10u);
    // Had the repeated host5 counted as a new name, host2 would have gone as well; had it moved to
    // the end, host11 would not be last.
    EXPECT_EQ(names.front(), u"host2");
    EXPECT_EQ(names.back(), u"host11");
}

}   // namespace
