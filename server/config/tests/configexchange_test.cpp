// One camera or interface item to and from its record: attribute syntax, defaults, the
// password attributes and the placeholder password.

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/base/textconv.h"
#include "server/config/configexchange.h"
#include "server/config/placeholderpassword.h"
#include "server/shared/passwordscrambler.h"
#include "testsupport/tempdir.h"

namespace {

using XmlConfig::CXmlConfig;
using XmlConfig::CXmlExchange;

// Fifteen letters, as Configure demands; with any other length or a digit in it, SetUp would fail.
constexpr char kPlaceholder[] = "LockedCameraXyz";

// Gives the text a file would hold for this password, made with the same number of rounds that the
// tests use to unscramble.
std::string Scrambled(const std::string& password)
{
    std::string out;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot stand
    // in a function that returns a string.
    EXPECT_TRUE(ScramblePassword(password, kPasswordScrambleRounds, out));
    return out;
}

// Keeps one document at a time in m_config: Load replaces it and returns its root element, and
// Attribute looks at that same root. A test that writes an item therefore loads the empty item
// last, right before the write, or Attribute would report on another item.
class ItemExchange : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works with an unconfigured
    // placeholder.
    void SetUp() override { ASSERT_TRUE(placeholder.Configure(kPlaceholder)); }

    // Loads one item and reads it into record.
    HRESULT ReadCamera(const std::string& item, CCamConfig& record)
    {
        return ReadCamera(item, record, placeholder);
    }
    // Takes the placeholder source as a parameter so that a test can pass one that fails to
    // deliver; the shorter overload uses the fixture's own.
    HRESULT ReadCamera(const std::string& item, CCamConfig& record, PlaceholderPassword& source)
    {
        ComPtr<IConfigElement> element = Load(item);
        if (!element)
            return E_FAIL;
        // The first member is the direction: 0 reads the item into the record, 1 writes the record
        // into the item.
        CXmlExchange exchange{0, element};
        return ExchangeCamera(exchange, record, source);
    }
    ComPtr<IConfigElement> Load(const std::string& xml)
    {
        m_config = std::make_unique<CXmlConfig>();
        CComBSTR text(xml);
        EXPECT_EQ(m_config->Load(nullptr, text), S_OK) << xml;
        return m_config->m_spRootElement;
    }
    std::string Attribute(const char16_t* name)
    {
        // Absent attributes leave this marker in place, which tells them apart from attributes
        // that are present but empty. The result of the call is dropped for that reason.
        std::string value = "<missing>";
        (void)XmlConfig::GetAttributeText(m_config->m_spRootElement, name, value);
        return value;
    }

    PlaceholderPassword placeholder;
    std::unique_ptr<CXmlConfig> m_config;
};

// Compares whole records, so an attribute read into the wrong field shows up as well as one that
// is not read.
TEST_F(ItemExchange, ReadsEveryCameraAttribute)
{
    const std::string item = "<item type='cam' camType='12' connection='2' name='Ворота 1' comm='0x10' "
                             "commSpeed='19200' addr485='010' addrINet='10.0.0.7:8080' userPass='" +
                             Scrambled("user") + "' adminPass='" + Scrambled("admin") +
                             "' iNetUser='root' iNetPass='" + Scrambled("Пароль") +
                             "' releaseTime='45' offTime='500' setNIVOSensor='7' NIVOSensor='3' checkWork='1' "
                             "reset='0x1' resetTimeout='90' model='4'/>";
    CCamConfig record;
    ASSERT_EQ(ReadCamera(item, record), S_OK);
    CCamConfig expected;
    expected.camType = 12;
    expected.connection = 2;
    expected.name = "Ворота 1";
    // Numbers follow the C prefixes: "0x10" is hexadecimal, 1 * 16 + 0 = 16.
    expected.comm = 16;
    expected.commSpeed = 19200;
    // A leading zero means octal: "010" is 1 * 8 + 0 = 8, not 10.
    expected.addr485 = 8;
    expected.addrINet = "10.0.0.7:8080";
    expected.userPass = "user";
    expected.adminPass = "admin";
    expected.iNetUser = "root";
    expected.iNetPass = "Пароль";
    expected.releaseTime = 45;
    expected.offTime = 500;
    // A flag is reduced to 0 or 1, so the 7 in the file arrives as 1.
    expected.setNIVOSensor = 1;
    expected.NIVOSensor = 3;
    expected.checkWork = 1;
    expected.reset = 1;
    expected.resetTimeout = 90;
    expected.model = 4;
    EXPECT_EQ(record, expected);
}

TEST_F(ItemExchange, MissingAndUnreadableNumbersKeepTheField)
{
    // The fields are set before the read, so a kept value can be told from one that the read has
    // reset.
    CCamConfig record;
    record.comm = 5;
    record.checkWork = 1;
    record.name = "kept";
    ASSERT_EQ(ReadCamera("<item type='cam' userPass='' adminPass='' iNetPass='' comm='COM3' checkWork='yes' "
                         "commSpeed='' releaseTime=' 20s'/>",
                         record),
              S_OK);
    EXPECT_EQ(record.comm, 5);
    EXPECT_EQ(record.checkWork, 1);       // the tree binding's flag reader would give 0 here
    EXPECT_EQ(record.commSpeed, 9600);
    EXPECT_EQ(record.releaseTime, 20);   // C reads the leading number
    EXPECT_EQ(record.name, "kept");

    // The passwords are given as empty because absent ones would be filled with the placeholder,
    // and the record would no longer equal a default one.
    CCamConfig fresh;
    ASSERT_EQ(ReadCamera("<item type='cam' userPass='' adminPass='' iNetPass=''/>", fresh), S_OK);
    EXPECT_EQ(fresh, CCamConfig{});
}

// An absent or undecodable password must not turn into an empty one, since empty means that no
// password is needed. Both cases end in the placeholder, and the read itself still succeeds.
TEST_F(ItemExchange, PasswordAttributes)
{
    const struct {
        const char* attribute;   // userPass as the file holds it; null: absent
        std::string password;
    } cases[] = {
        {nullptr, kPlaceholder},             // missing: the camera is locked
        {"", ""},                            // empty: no password
        {"not scrambled at all", kPlaceholder},
        {"QUFBQUFBQUFBQUFBQUFB", kPlaceholder},   // Base64, but a corrupt length byte
    };
    for (const auto& c : cases) {
        const std::string userPass = c.attribute ? std::string(" userPass='") + c.attribute + "'" : "";
        CCamConfig record;
        ASSERT_EQ(ReadCamera("<item type='cam'" + userPass + " adminPass='' iNetPass=''/>", record), S_OK);
        EXPECT_EQ(record.userPass, c.password) << (c.attribute ? c.attribute : "(absent)");
    }
    // With all three attributes absent, the other two passwords are locked in the same way as
    // userPass.
    CCamConfig record;
    ASSERT_EQ(ReadCamera("<item type='cam'/>", record), S_OK);
    EXPECT_EQ(record.adminPass, kPlaceholder);
    EXPECT_EQ(record.iNetPass, kPlaceholder);
}

TEST_F(ItemExchange, WithoutRandomBytesAPasswordlessCameraIsRefused)
{
    // This source reports that it could not get random bytes, so it has no placeholder to give.
    PlaceholderPassword broken([](unsigned char*, std::size_t) { return false; });
    CCamConfig record;
    EXPECT_TRUE(FAILED(ReadCamera("<item type='cam' name='Gate'/>", record, broken)));
    // All three attributes are present, though empty, so no placeholder is needed and the broken
    // source does not matter.
    EXPECT_EQ(ReadCamera("<item type='cam' name='Gate' userPass='' adminPass='' iNetPass=''/>", record, broken), S_OK);
}

// The comparison is case-sensitive, and a missing type gives another result code than a wrong one.
TEST_F(ItemExchange, TypeMustMatchExactly)
{
    CCamConfig record;
    EXPECT_EQ(ReadCamera("<item name='Gate'/>", record), kConfigNotFound);
    EXPECT_EQ(ReadCamera("<item type='Cam' name='Gate'/>", record), kWrongItemType);
    EXPECT_EQ(ReadCamera("<item type='interface' name='Gate'/>", record), kWrongItemType);
    EXPECT_TRUE(record.name.empty());   // nothing is read from an item of another type
}

// On reading, boschModel wins over model when it holds a usable number: 5 replaces 2, while -1 and
// "x" leave the 2 standing. Writing puts the result into model alone, so one load and save moves
// the value over.
TEST_F(ItemExchange, BoschModelReplacesModelAndIsNeverWritten)
{
    const struct {
        const char* attributes;
        int model;
    } cases[] = {
        {"model='2' boschModel='5'", 5},
        {"model='2' boschModel='-1'", 2},
        {"model='2' boschModel='x'", 2},
        {"boschModel='0'", 0},
    };
    for (const auto& c : cases) {
        CCamConfig record;
        ASSERT_EQ(ReadCamera(std::string("<item type='cam' ") + c.attributes + "/>", record), S_OK);
        EXPECT_EQ(record.model, c.model) << c.attributes;
    }
    CCamConfig record;
    ASSERT_EQ(ReadCamera("<item type='cam' model='2' boschModel='5'/>", record), S_OK);
    // Loading the empty item replaces the source document, so the checks below see only what the
    // write produced.
    ComPtr<IConfigElement> item = Load("<item/>");
    CXmlExchange write{1, item};
    ASSERT_EQ(ExchangeCamera(write, record, placeholder), S_OK);
    EXPECT_EQ(Attribute(u"model"), "5");
    EXPECT_EQ(Attribute(u"boschModel"), "<missing>");
}

// Writes a record into an empty item, lists the attributes in document order, then reads the item
// back. The order is compared too, so a new attribute in the exchange needs its place in the list
// here.
TEST_F(ItemExchange, WritesEveryAttributeInOrderWithScrambledPasswords)
{
    CCamConfig record;
    record.name = "Gate & <Yard>";
    record.userPass = "user";
    record.adminPass = "";
    record.iNetPass = "Пароль";
    record.setNIVOSensor = 1;
    record.model = -1;
    ComPtr<IConfigElement> item = Load("<item/>");
    CXmlExchange write{1, item};
    ASSERT_EQ(ExchangeCamera(write, record, placeholder), S_OK);

    std::vector<std::string> names;
    CComBSTR all(u"@*");
    ComPtr<IEnumUnknown> attributes;
    ASSERT_EQ(item->Select(all, &attributes), S_OK);
    for (;;) {
        ComPtr<IUnknown> node;
        ULONG fetched = 0;
        // Next returns something other than S_OK once no further node is left, which ends the
        // loop.
        if (attributes->Next(1, &node, &fetched) != S_OK)
            break;
        ComPtr<IConfigAttribute> attribute;
        ASSERT_EQ(node.QueryInterface(&attribute), S_OK);
        CComBSTR name;
        ASSERT_EQ(attribute->GetName(&name), S_OK);
        names.push_back(name.Utf8());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"type", "camType", "connection", "name", "comm", "commSpeed",
                                               "addr485", "addrINet", "userPass", "adminPass", "iNetUser",
                                               "iNetPass", "releaseTime", "offTime", "setNIVOSensor",
                                               "NIVOSensor", "checkWork", "reset", "resetTimeout", "model"}));
    EXPECT_EQ(Attribute(u"type"), "cam");
    // The markup characters come back as they were given, so the caller of the exchange does no
    // escaping of its own.
    EXPECT_EQ(Attribute(u"name"), "Gate & <Yard>");
    EXPECT_EQ(Attribute(u"setNIVOSensor"), "1");
    EXPECT_EQ(Attribute(u"model"), "-1");
    // An empty password has to be written as an empty attribute: left out, it would lock the
    // camera at the next load.
    EXPECT_EQ(Attribute(u"adminPass"), "");
    EXPECT_NE(Attribute(u"userPass"), "user");
    std::string back;
    ASSERT_TRUE(UnscramblePassword(Attribute(u"iNetPass"), kPasswordScrambleRounds, back));
    EXPECT_EQ(back, "Пароль");

    CCamConfig reread;
    CXmlExchange read{0, item};
    ASSERT_EQ(ExchangeCamera(read, reread, placeholder), S_OK);
    // Reading undoes writing for the whole record, including the model of -1 and the three
    // passwords.
    EXPECT_EQ(reread, record);
}

// Probes the limit from both sides: 256 bytes are refused with E_INVALIDARG, 255 are still
// written. The refusal is an error and not a shortened password, which would no longer match what
// the operator typed.
TEST_F(ItemExchange, APasswordTooLongForTheFormatIsNotWritten)
{
    CCamConfig record;
    record.userPass = std::string(256, 'p');
    ComPtr<IConfigElement> item = Load("<item/>");
    CXmlExchange write{1, item};
    EXPECT_EQ(ExchangeCamera(write, record, placeholder), E_INVALIDARG);

    record.userPass = std::string(255, 'p');
    // A new item, so nothing the refused write may have left behind plays a part.
    ComPtr<IConfigElement> fresh = Load("<item/>");
    CXmlExchange again{1, fresh};
    EXPECT_EQ(ExchangeCamera(again, record, placeholder), S_OK);
}

TEST_F(ItemExchange, Interfaces)
{
    CInterfaceConfig record;
    ComPtr<IConfigElement> item = Load("<item type='interface' address='127.0.0.1' port='0x8AD'/>");
    CXmlExchange read{0, item};
    ASSERT_EQ(ExchangeInterface(read, record), S_OK);
    EXPECT_EQ(record.address, "127.0.0.1");
    // 0x8AD is 8 * 256 + 10 * 16 + 13 = 2221; the write below puts it out in decimal.
    EXPECT_EQ(record.port, 2221);

    CInterfaceConfig defaults;
    ComPtr<IConfigElement> bare = Load("<item type='interface'/>");
    CXmlExchange readBare{0, bare};
    ASSERT_EQ(ExchangeInterface(readBare, defaults), S_OK);
    EXPECT_EQ(defaults, CInterfaceConfig{});
    ComPtr<IConfigElement> wrong = Load("<item type='cam' address='1.2.3.4'/>");
    CXmlExchange readWrong{0, wrong};
    EXPECT_EQ(ExchangeInterface(readWrong, defaults), kWrongItemType);

    // Loaded last, so that Attribute reads this item and not one of those read above.
    ComPtr<IConfigElement> out = Load("<item/>");
    CXmlExchange write{1, out};
    ASSERT_EQ(ExchangeInterface(write, record), S_OK);
    EXPECT_EQ(Attribute(u"type"), "interface");
    EXPECT_EQ(Attribute(u"address"), "127.0.0.1");
    EXPECT_EQ(Attribute(u"port"), "2221");
}

TEST(Placeholder, GeneratedOncePerObjectFromRandomBytes)
{
    PlaceholderPassword a;
    PlaceholderPassword b;
    const std::optional<std::string> first = a.Value();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), PlaceholderPassword::kLength);
    for (char c : *first)
        EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
    // The value stays the same for the life of the object, so all cameras locked through one
    // object share it.
    EXPECT_EQ(a.Value(), first);
    EXPECT_NE(b.Value(), first);   // 52^15 values: a repeat means the bytes are not random
    EXPECT_TRUE(PlaceholderPassword::Process().Value());
}

// The refused texts break one rule each or more: "FifteenLetters1" and "Fifteen Letters" have the
// right length but hold a digit or a space, "SixteenLettersXY" is one letter too long, and the
// Cyrillic letters lie outside A..Z and a..z.
TEST(Placeholder, ConfiguredValueMustBeFifteenLetters)
{
    PlaceholderPassword p;
    for (const char* refused : {"", "short", "FifteenLetters1", "Fifteen Letters", "SixteenLettersXY", "ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ"})
        EXPECT_FALSE(p.Configure(refused)) << refused;
    // The earlier refusals do not spoil the object; it still takes a good value.
    EXPECT_TRUE(p.Configure("FifteenLettersX"));
    EXPECT_EQ(p.Value(), "FifteenLettersX");

    TempDir dir;
    const std::string ini = dir.File("QVVeyraSrv.ini");
    PlaceholderPassword fromIni;
    // The file does not exist yet, so nothing is configured, and the same object can be configured
    // from it afterwards.
    EXPECT_FALSE(fromIni.ConfigureFromIni(ini));
    {
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the next read.
        std::ofstream(ini) << "[security]\nPlaceholderPassword=ConfiguredInIni\n";
    }
    EXPECT_TRUE(fromIni.ConfigureFromIni(ini));
    EXPECT_EQ(fromIni.Value(), "ConfiguredInIni");
}

}   // namespace
