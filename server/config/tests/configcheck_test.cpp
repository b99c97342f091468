// The check of a loaded configuration against the attribute table, over the whole family
// of each rule: every attribute misspelt in the ways hands slip, every number attribute
// with trailing text, no number, a number past the int range and the neighbours of its
// range, every camera type with every connection, the items and lists the server skips,
// names used twice, and hostile text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/base/textconv.h"
#include "server/config/attributetable.h"
#include "server/config/camconnections.h"
#include "server/config/configcheck.h"

namespace {

using XmlConfig::CXmlConfig;

class ConfigCheck : public ::testing::Test {
protected:
    // The findings of a document with these cams and net children.
    std::vector<ConfigFinding> Check(const std::string& cams, const std::string& net = "",
                                     const std::string& more = "", const ConfigCheckRules& rules = {})
    {
        m_config = std::make_unique<CXmlConfig>();
        CComBSTR text("<config><cams>" + cams + "</cams><net>" + net + "</net>" + more + "</config>");
        EXPECT_EQ(m_config->Load(nullptr, text), S_OK) << cams << net << more;
        return CheckConfigDocument(m_config->m_spRootElement, rules);
    }

    static std::vector<std::string> Texts(const std::vector<ConfigFinding>& findings)
    {
        std::vector<std::string> texts;
        for (const ConfigFinding& f : findings)
            texts.push_back(f.text);
        return texts;
    }

    // The findings that start with `prefix`.
    static std::vector<std::string> About(const std::vector<ConfigFinding>& findings, const std::string& prefix)
    {
        std::vector<std::string> texts;
        for (const ConfigFinding& f : findings)
            if (f.text.rfind(prefix, 0) == 0)
                texts.push_back(f.text);
        return texts;
    }

    std::unique_ptr<CXmlConfig> m_config;
};

// A camera that works as it is: a Pelco D dome on a converter.
const std::string kGoodCamera = "type='cam' camType='13' connection='6' name='Gate' comm='1' userPass='' "
                                "adminPass='' iNetPass=''";

std::string XmlEscaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        case '\t': out += "&#9;"; break;
        default: out += c;
        }
    }
    return out;
}

// The slips of a name: another case, a letter dropped, two neighbours swapped, a letter
// doubled; each differs from the name.
std::vector<std::string> Slips(const std::string& name)
{
    std::set<std::string> slips;
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    slips.insert(lower);
    const std::size_t middle = name.size() / 2;
    slips.insert(name.substr(0, middle) + name.substr(middle + 1));
    std::string swapped = name;
    std::swap(swapped[middle - 1], swapped[middle]);
    slips.insert(swapped);
    slips.insert(name.substr(0, middle) + name[middle] + name.substr(middle));
    slips.erase(name);
    return {slips.begin(), slips.end()};
}

TEST_F(ConfigCheck, EveryMisspeltAttributeIsNamedWithItsClosestName)
{
    std::vector<std::string> cameraNames;
    for (const CamAttribute& a : CameraAttributes())
        cameraNames.push_back(Utf16ToUtf8(a.name));
    std::vector<std::string> interfaceNames;
    for (const InterfaceAttribute& a : InterfaceAttributes())
        interfaceNames.push_back(Utf16ToUtf8(a.name));
    std::size_t tried = 0;
    for (const bool camera : {true, false}) {
        for (const std::string& name : camera ? cameraNames : interfaceNames) {
            if (name == "type")
                continue;
            for (const std::string& slip : Slips(name)) {
                // A slip that is itself an attribute's name is that attribute.
                const auto& names = camera ? cameraNames : interfaceNames;
                if (std::find(names.begin(), names.end(), slip) != names.end())
                    continue;
                SCOPED_TRACE(name + " as " + slip);
                ++tried;
                const std::vector<ConfigFinding> findings =
                    camera ? Check("<item " + kGoodCamera + " " + slip + "='1'/>")
                           : Check("", "<item type='interface' address='127.0.0.1' port='0' " + slip + "='1'/>");
                const std::string label = camera ? "camera \"Gate\" (record 1): " : "interface \"127.0.0.1\" (record 1): ";
                const std::string kind = camera ? "a camera" : "an interface";
                const std::vector<std::string> named = About(findings, label + slip + "=");
                ASSERT_EQ(named.size(), 1u) << ::testing::PrintToString(Texts(findings));
                EXPECT_NE(named[0].find("is not " + kind + " attribute and is ignored; the closest is " + name),
                          std::string::npos)
                    << named[0];
            }
        }
    }
    EXPECT_GT(tried, 60u);

    // The closest name is said together with what it keeps when the item lacks it.
    const std::vector<ConfigFinding> typo =
        Check("<item type='cam' camtype='13' conection='6' name='Roof' userPass='' adminPass='' iNetPass=''/>");
    EXPECT_EQ(About(typo, "camera \"Roof\" (record 1): camtype"),
              std::vector<std::string>{"camera \"Roof\" (record 1): camtype=\"13\" is not a camera attribute and is "
                                       "ignored; the closest is camType, which stays 0"});
    EXPECT_EQ(About(typo, "camera \"Roof\" (record 1): conection"),
              std::vector<std::string>{"camera \"Roof\" (record 1): conection=\"6\" is not a camera attribute and is "
                                       "ignored; the closest is connection, which stays 0"});
    // A name near none is only named.
    EXPECT_EQ(About(Check("<item " + kGoodCamera + " colour='red'/>"), "camera \"Gate\" (record 1): colour"),
              std::vector<std::string>{
                  "camera \"Gate\" (record 1): colour=\"red\" is not a camera attribute and is ignored"});
}

// Each number attribute of both tables, written with text after it, as no number, past the
// int range, and at and beyond each end of its range: one finding each where the server
// reads the text otherwise than it is written, none where it does not.
TEST_F(ConfigCheck, NumbersAreNamedAsTheServerReadsThem)
{
    // Where a range applies only when the record uses the attribute, the record does.
    const std::string cameraBase = "type='cam' camType='13' connection='6' name='Gate' userPass='' adminPass='' "
                                   "iNetPass='' setNIVOSensor='1' reset='1'";
    std::size_t tried = 0;
    auto run = [&](bool camera, const std::string& name, const std::optional<AttributeRange>& range, int fallback,
                   bool readOnly) {
        const std::string label = camera ? "camera \"Gate\" (record 1): " : "interface \"127.0.0.1\" (record 1): ";
        auto check = [&](const std::string& text) {
            // The attribute replaces the base's own of the same name.
            std::string base = camera ? cameraBase : "type='interface' address='127.0.0.1'";
            const std::size_t at = base.find(" " + name + "='");
            if (at != std::string::npos)
                base.erase(at, base.find('\'', base.find('\'', at) + 1) + 1 - at);
            const std::string item = "<item " + base + " " + name + "='" + text + "'/>";
            return About(camera ? Check(item) : Check("", item), label + name);
        };
        struct Case {
            std::string text;
            std::string line;   // empty: no finding
        };
        // Text after a value the attribute can work with is the only thing to name.
        const int v = range ? range->high : 31;
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%xz", static_cast<unsigned>(v));
        std::vector<Case> cases = {
            {std::to_string(v) + "x", name + "=\"" + std::to_string(v) + "x\": " + std::to_string(v) +
                                          " used, \"x\" ignored"},
            {hex, name + "=\"" + hex + "\": " + std::to_string(v) + " used, \"z\" ignored"},
            {" " + std::to_string(v) + " ", ""},
            {"abc", name + "=\"abc\" is not a number; " +
                        (readOnly ? std::string("it is ignored") : name + " stays " + std::to_string(fallback))},
        };
        if (range) {
            const std::string span = std::to_string(range->low) + ".." + std::to_string(range->high);
            cases.push_back({std::to_string(range->low), ""});
            cases.push_back({std::to_string(range->high), ""});
            cases.push_back({std::to_string(range->low - 1), name + " " + std::to_string(range->low - 1) +
                                                                 " is outside " + span});
            cases.push_back({std::to_string(range->high + 1), name + " " + std::to_string(range->high + 1) +
                                                                  " is outside " + span});
            cases.push_back({"99999999999", name + " 99999999999 is outside " + span});
            cases.push_back({"-99999999999", name + " -99999999999 is outside " + span});
        } else {
            cases.push_back({"5", ""});
            cases.push_back({"99999999999", name + " 99999999999 is past the int range; 2147483647 is used"});
            cases.push_back({"-99999999999", name + " -99999999999 is past the int range; -2147483648 is used"});
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(name + "='" + c.text + "'");
            ++tried;
            const std::vector<std::string> named = check(c.text);
            if (c.line.empty()) {
                EXPECT_TRUE(named.empty()) << ::testing::PrintToString(named);
                continue;
            }
            ASSERT_EQ(named.size(), 1u) << ::testing::PrintToString(named);
            EXPECT_EQ(named[0].rfind(label + c.line, 0), 0u) << named[0];
        }
    };
    const CCamConfig cameraDefaults{};
    for (const CamAttribute& a : CameraAttributes()) {
        if (a.kind == AttributeKind::Int || a.kind == AttributeKind::Flag || a.kind == AttributeKind::ReadOnly)
            run(true, Utf16ToUtf8(a.name), a.range, a.number ? cameraDefaults.*a.number : -1,
                a.kind == AttributeKind::ReadOnly);
    }
    const CInterfaceConfig interfaceDefaults{};
    for (const InterfaceAttribute& a : InterfaceAttributes())
        if (a.kind == AttributeKind::Int)
            run(false, Utf16ToUtf8(a.name), a.range, interfaceDefaults.*a.number, false);
    EXPECT_GT(tried, 100u);
}

// A range that only counts when the record uses the attribute is not checked otherwise:
// an IP camera has no RS-485 address, a camera without reset no reset period.
TEST_F(ConfigCheck, RangesCountOnlyWhereTheRecordUsesTheAttribute)
{
    const std::string ip = "type='cam' camType='12' connection='2' name='Axis' addrINet='10.0.0.7' userPass='' "
                           "adminPass='' iNetPass=''";
    EXPECT_TRUE(Check("<item " + ip + " addr485='300' NIVOSensor='99' resetTimeout='0'/>").empty());
    EXPECT_EQ(Texts(Check("<item " + kGoodCamera + " addr485='300'/>")),
              std::vector<std::string>{"camera \"Gate\" (record 1): addr485 300 is outside 0..255 (one byte on the "
                                       "line); its frames carry the low byte"});
}

// Every camera type over every connection, each out of range too: a camera either works as
// configured (no finding) or is named once; none takes a default in silence.
TEST_F(ConfigCheck, EveryTypeOverEveryConnectionWorksOrIsNamedOnce)
{
    std::size_t named = 0;
    for (int camType = -1; camType <= kCamTypeCount; ++camType) {
        for (int connection = -1; connection <= kConnTypeCount; ++connection) {
            SCOPED_TRACE("camType " + std::to_string(camType) + ", connection " + std::to_string(connection));
            const std::vector<ConfigFinding> findings =
                Check("<item type='cam' name='Cam' camType='" + std::to_string(camType) + "' connection='" +
                      std::to_string(connection) + "' comm='1' addrINet='10.0.0.7' userPass='' adminPass='' "
                      "iNetPass=''/>");
            const std::vector<int> offered = OfferedConnections(camType);
            const bool works = camType != kCamLGMultix &&
                               std::find(offered.begin(), offered.end(), connection) != offered.end();
            if (works) {
                EXPECT_TRUE(findings.empty()) << ::testing::PrintToString(Texts(findings));
                continue;
            }
            // Each value outside its range is named on its own; otherwise the one reason.
            const std::size_t outside = (camType < 0 || camType >= kCamTypeCount ? 1 : 0) +
                                        (connection < 0 || connection >= kConnTypeCount ? 1 : 0);
            ASSERT_EQ(findings.size(), std::max<std::size_t>(outside, 1)) << ::testing::PrintToString(Texts(findings));
            ++named;
            for (const ConfigFinding& finding : findings)
                EXPECT_TRUE(finding.text.find("camType " + std::to_string(camType)) != std::string::npos ||
                            finding.text.find("connection " + std::to_string(connection)) != std::string::npos)
                    << finding.text;
        }
    }
    EXPECT_GT(named, 500u);

    // The rules decide which types have a driver; without one the camera is left out.
    ConfigCheckRules rules;
    rules.hasDriver = [](int camType) { return camType != kCamPelcoDVeyra; };
    EXPECT_EQ(Texts(Check("<item " + kGoodCamera + "/>", "", "", rules)),
              std::vector<std::string>{"camera \"Gate\" (record 1): camType 13 has no driver; the camera is left out"});
    // An address the drivers refuse leaves the camera without driver.
    EXPECT_EQ(Texts(Check("<item type='cam' camType='12' connection='2' name='Axis' addrINet='host/x?' userPass='' "
                          "adminPass='' iNetPass=''/>")),
              std::vector<std::string>{"camera \"Axis\" (record 1): address \"host/x?\" is not host or host:port (an "
                                       "IPv4 address, an IPv6 address in brackets or a DNS name; port 1..65535); "
                                       "the camera gets no driver"});
}

TEST_F(ConfigCheck, ItemsAndListsTheServerDoesNotReadAreNamed)
{
    const std::vector<ConfigFinding> findings =
        Check("<item " + kGoodCamera + "/><item type='Cam' name='A'/><item name='B'/><camera " + kGoodCamera + "/>",
              "<item type='interface' address='127.0.0.1' port='0'/><item type='cam' address='127.0.0.1'/>",
              "<Cams><item " + kGoodCamera + "/><item " + kGoodCamera + "/></Cams><cams><item " + kGoodCamera +
                  "/></cams><item type='interface' address='127.0.0.1'/><comment/>");
    EXPECT_EQ(Texts(findings),
              (std::vector<std::string>{
                  "item 2 under cams has type=\"Cam\" where type=\"cam\" is needed; it is skipped",
                  "item 3 under cams has no type where type=\"cam\" is needed; it is skipped",
                  "element <camera> under cams is not an item; it is skipped",
                  "item 2 under net has type=\"cam\" where type=\"interface\" is needed; it is skipped",
                  "element <Cams> under <config> is not read (the lists are the first <cams> and <net>); its 2 "
                  "item(s) are skipped",
                  "a second <cams> under <config> is not read (the lists are the first <cams> and <net>); its 1 "
                  "item(s) are skipped",
                  "element <item> under <config> is not read (the lists are the first <cams> and <net>)",
                  "element <comment> under <config> is not read (the lists are the first <cams> and <net>)",
              }));
}

TEST_F(ConfigCheck, ANameUsedTwiceNamesTheRecordFramesReach)
{
    auto camera = [](const std::string& name) {
        return "<item type='cam' camType='13' connection='6' name='" + name + "' userPass='' adminPass='' "
               "iNetPass=''/>";
    };
    EXPECT_EQ(Texts(Check(camera("North") + camera("South") + camera("North") + camera("north"))),
              std::vector<std::string>{"camera \"North\" (record 3) has the name of record 1; frames reach record 3 "
                                       "only"});
    EXPECT_EQ(Texts(Check(camera("Yard") + camera("Yard") + "<item type='Cam'/>" + camera("Yard"))),
              (std::vector<std::string>{
                  "item 3 under cams has type=\"Cam\" where type=\"cam\" is needed; it is skipped",
                  "camera \"Yard\" (record 4) has the name of records 1, 2; frames reach record 4 only"}));
}

// Names and values with control characters and 3,000 bytes come out escaped and cut, in
// every kind of finding; a file of thousands of bad records gives a bounded list.
TEST_F(ConfigCheck, HostileTextIsEscapedAndCutAndTheListIsBounded)
{
    // XML holds no control characters but these three and DEL.
    const std::string hostile = "x\n\r\t\x7FQVVeyraSrv: forged\"\\" + std::string(3000, 'h');
    const std::string h = XmlEscaped(hostile);
    const std::vector<ConfigFinding> findings =
        Check("<item type='cam' camType='13' connection='6' name='" + h + "' userPass='" + h + "' adminPass='' "
              "iNetPass='' addr485='" + h + "' offTime='7" + h + "' a" + std::string(3000, 'b') + "='" + h +
              "'/><item type='" + h + "'/><item type='cam' camType='12' connection='2' name='" + h + "' addrINet='" +
              h + "' userPass='' adminPass='' iNetPass=''/><item type='cam' camType='13' connection='6' name='" + h +
              "' userPass='' adminPass='' iNetPass=''/>",
              "<item type='interface' address='" + h + "' port='" + h + "'/>");
    EXPECT_GE(findings.size(), 9u) << ::testing::PrintToString(Texts(findings));
    for (const ConfigFinding& finding : findings) {
        EXPECT_LT(finding.text.size(), 600u) << finding.text;
        EXPECT_EQ(finding.text.find_first_of("\n\r\t\x7F"), std::string::npos) << finding.text;
        EXPECT_EQ(finding.text.find("hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"),
                  std::string::npos)
            << finding.text;
    }

    std::string many;
    for (int i = 0; i < 2000; ++i)
        many += "<item type='cam' camType='99' name='c" + std::to_string(i) + "' userPass='' adminPass='' "
                "iNetPass=''/>";
    ConfigCheckRules rules;
    rules.maxFindings = 100;
    const std::vector<ConfigFinding> bounded = Check(many, "", "", rules);
    ASSERT_EQ(bounded.size(), 101u);
    EXPECT_EQ(bounded.back().text, "1900 more finding(s) about the configuration are not listed");
}

TEST(AttributeNames, DistanceIgnoresCaseAndCountsSwapsOnce)
{
    const struct {
        const char16_t* a;
        const char16_t* b;
        std::size_t distance;
    } cases[] = {
        {u"camtype", u"camType", 0}, {u"conection", u"connection", 1}, {u"adress", u"address", 1},
        {u"commSpede", u"commSpeed", 1}, {u"ofTime", u"offTime", 1}, {u"", u"port", 4},
        {u"port", u"prot", 1}, {u"colour", u"comm", 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameDistance(c.a, c.b), c.distance) << Utf16ToUtf8(c.a) << " / " << Utf16ToUtf8(c.b);
}

}   // namespace
