/*
 * Compares a configuration document with the way the server reads it and words the differences as
 * findings. CheckConfigDocument picks the lists, CheckList numbers their items, and CheckCamera or
 * CheckInterface judges one item against its attribute table. An item is held in two forms: its
 * raw attributes, which show what was written, and a view record with the values that result,
 * which rules spanning several fields need. All steps add to one Findings object, so the order of
 * the calls is the order of the lines, and its Take ends the check.
 */
#include "server/config/configcheck.h"

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/base/textconv.h"
#include "server/config/attributetable.h"
#include "server/config/camconnections.h"
#include "server/config/cameraaddress.h"
#include "server/config/interfacerule.h"
#include "server/shared/passwordscrambler.h"
#include "server/shared/serverlines.h"
#include "server/shared/xmlconfighelpers.h"

namespace {

constexpr char kWarning[] = "warning";
constexpr char kError[] = "error";

// The name stays UTF-16 to be compared with the table's names; the text is UTF-8, the form the
// number scan and the record's strings take.
struct Attribute {
    std::u16string name;
    std::string text;   // UTF-8
};

std::string Narrow(std::u16string_view text)
{
    return Utf16ToUtf8(text);
}

std::string Quoted(std::string_view text)
{
    return "\"" + LineText(text) + "\"";
}

// The element's name as the line shows it.
std::string ElementName(IConfigElement* element)
{
    CComBSTR name;
    if (FAILED(element->GetName(&name)))
        return "?";
    return "<" + LineText(name.Utf8()) + ">";
}

// A failed selection returns an empty list, which callers cannot tell from an element without
// children. Nodes that do not offer the element interface are dropped.
std::vector<ComPtr<IConfigElement>> ChildElements(IConfigElement* parent, const char16_t* xpath)
{
    std::vector<ComPtr<IUnknown>> nodes;
    std::vector<ComPtr<IConfigElement>> elements;
    if (FAILED(XmlConfig::SelectAll(parent, xpath, nodes)))
        return elements;
    for (auto& node : nodes) {
        ComPtr<IConfigElement> element;
        if (SUCCEEDED(node.QueryInterface(&element)) && element)
            elements.push_back(std::move(element));
    }
    return elements;
}

// The element's attributes in document order; namespace declarations and attributes with
// a prefix are the document's business, not the record's.
std::vector<Attribute> Attributes(IConfigElement* element)
{
    std::vector<ComPtr<IUnknown>> nodes;
    std::vector<Attribute> attributes;
    if (FAILED(XmlConfig::SelectAll(element, u"@*", nodes)))
        return attributes;
    for (auto& node : nodes) {
        ComPtr<IConfigAttribute> attribute;
        CComBSTR name;
        CComBSTR text;
        // An attribute whose name or text cannot be read is passed over, so later steps treat it
        // as missing.
        if (FAILED(node.QueryInterface(&attribute)) || !attribute || FAILED(attribute->GetName(&name)) ||
            FAILED(attribute->GetText(&text)))
            continue;
        const std::u16string_view view = name.View();
        if (view == u"xmlns" || view.find(u':') != std::u16string_view::npos)
            continue;
        attributes.push_back({name.Str(), text.Utf8()});
    }
    return attributes;
}

// Null means the attribute was not written, which callers use to tell a default from a written
// value. The pointer leads into the vector and is valid only while that stays unchanged.
const Attribute* FindAttribute(const std::vector<Attribute>& attributes, std::u16string_view name)
{
    for (const Attribute& a : attributes)
        if (a.name == name)
            return &a;
    return nullptr;
}

// The set is fixed and independent of the locale, and bytes of multibyte UTF-8 characters,
// negative where char is signed, match none of it.
bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string Trimmed(std::string_view text)
{
    while (!text.empty() && IsCSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsCSpace(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// The lines of one check, bounded.
class Findings {
public:
    explicit Findings(std::size_t limit) : m_limit(limit) {}

    void Add(const char* category, std::string text)
    {
        // Once the limit is reached only the count grows, so the findings added first are the ones
        // kept, whatever their category.
        if (m_list.size() < m_limit)
            m_list.push_back({category, std::move(text)});
        else
            ++m_left;
    }

    // Moves the list out, so it is called once, as the last step. The closing line comes on top of
    // the limit: with a limit of 100 and 103 findings, the result has 101 entries, the last one
    // counting 3.
    std::vector<ConfigFinding> Take()
    {
        if (m_left > 0)
            m_list.push_back({kWarning, std::to_string(m_left) + " more finding(s) about the configuration are not listed"});
        return std::move(m_list);
    }

private:
    std::size_t m_limit;
    std::size_t m_left = 0;
    std::vector<ConfigFinding> m_list;
};

// One record's numbers and texts as the server reads them, for the rules that depend on
// other fields (which connection, whether the sensor or reset is on).
template <class Record, class Table>
Record ReadView(const std::vector<Attribute>& attributes, Table table)
{
    // Starts from the record's own defaults, so an attribute that is absent or holds no number
    // leaves its field at the default. Read-only and password entries are not copied into the
    // view.
    Record record{};
    for (const auto& entry : table) {
        const Attribute* found = FindAttribute(attributes, entry.name);
        if (!found)
            continue;
        if (entry.kind == AttributeKind::Int || entry.kind == AttributeKind::Flag) {
            int value = 0;
            // Digits are enough for a number to be taken: "12ab" gives 12. A flag is reduced to 0
            // or 1, so 5 is read as 1.
            if (XmlConfig::ScanCInt(found->text, value).digits)
                record.*entry.number = entry.kind == AttributeKind::Flag ? (value != 0 ? 1 : 0) : value;
        } else if (entry.kind == AttributeKind::Text) {
            record.*entry.text = found->text;
        }
    }
    return record;
}

template <class Table>
std::vector<std::u16string_view> Names(Table table)
{
    // These are views of the table's names, not copies, so the result must not outlive the
    // characters they refer to.
    std::vector<std::u16string_view> names;
    for (const auto& entry : table)
        names.push_back(entry.name);
    return names;
}

// What the file's text of a number attribute makes the server do, when that is not simply
// the number written.
template <class Record, class Entry>
void CheckNumber(Findings& out, const std::string& label, const Entry& entry, const Attribute& attribute,
                 const Record& view, const Record& defaults)
{
    const std::string name = Narrow(entry.name);
    int value = 0;
    const XmlConfig::CIntScan scan = XmlConfig::ScanCInt(attribute.text, value);
    if (!scan.digits) {
        // The default is looked up only for entries that are not read-only; the member pointer of
        // a read-only entry is not used.
        const std::string kept = entry.kind == AttributeKind::ReadOnly
                                     ? "it is ignored"
                                     : name + " stays " + std::to_string(defaults.*entry.number);
        out.Add(kWarning, label + name + "=" + Quoted(attribute.text) + " is not a number; " + kept);
        return;
    }
    // For "9600 baud" the scan ends after 9600 and the rest is "baud"; trailing blanks alone give
    // no finding. There is no return here, so the same number can also be reported for its range.
    const std::string rest = Trimmed(std::string_view(attribute.text).substr(scan.end));
    if (!rest.empty())
        out.Add(kWarning, label + name + "=" + Quoted(attribute.text) + ": " + std::to_string(value) + " used, " +
                              Quoted(rest) + " ignored");
    // Kept as text because the scanned value of a number past the int range is no longer the
    // number in the file.
    const std::string written = LineText(Trimmed(std::string_view(attribute.text).substr(0, scan.end)));
    // A range without a condition applies to every record. A conditional one is asked with the
    // view, and only for cameras: for an interface record that call is not compiled, and such a
    // range is not applied.
    bool applies = entry.range && !entry.range->uses;
    if constexpr (std::is_same_v<Record, CCamConfig>)
        applies = applies || (entry.range && entry.range->uses(view));
    if (applies) {
        const AttributeRange& range = *entry.range;
        // Saturation is tested on its own because the value held after it could lie within a range
        // that reaches the int limit. The return keeps one number from being reported again below.
        if (scan.saturated || value < range.low || value > range.high) {
            const std::string origin = range.origin;
            out.Add(range.drops ? kError : kWarning,
                    label + name + " " + written + " is outside " + std::to_string(range.low) + ".." +
                        std::to_string(range.high) + (origin.empty() ? "" : " " + origin) + "; " + range.outside);
            return;
        }
    }
    // Reached for a saturated number only when no range applies to it.
    if (scan.saturated)
        out.Add(kWarning, label + name + " " + written + " is past the int range; " + std::to_string(value) + " is used");
}

void CheckPassword(Findings& out, const std::string& label, const CamAttribute& entry, const Attribute* attribute)
{
    const std::string name = Narrow(entry.name);
    if (attribute == nullptr) {
        // Only userPass is reported when absent. An attribute present with empty text is
        // different: it means no password, and the unscrambling below is skipped for it.
        if (name == "userPass")
            out.Add(kWarning, label + "no userPass; a random password takes its place and every frame is refused "
                                      "(userPass='' for a camera without password)");
        return;
    }
    std::string clear;
    // The unscrambled text is needed only for the verdict; the line gives the attribute's name and
    // neither form of its value.
    if (!attribute->text.empty() && !UnscramblePassword(attribute->text, kPasswordScrambleRounds, clear))
        out.Add(kWarning, label + name + " does not unscramble; a random password takes its place");
}

// What a missing camera attribute leaves: its default.
std::string CameraDefaultText(std::u16string_view name)
{
    // The words returned complete the caller's sentence, as in "the closest is releaseTime, which
    // stays 30". The numbers come from a default record, so they follow a change of the defaults.
    static const CCamConfig defaults{};
    for (const CamAttribute& entry : CameraAttributes()) {
        if (entry.name != name)
            continue;
        switch (entry.kind) {
        case AttributeKind::Int:
        case AttributeKind::Flag:
            return "stays " + std::to_string(defaults.*entry.number);
        case AttributeKind::Text:
            return "stays empty";
        case AttributeKind::Password:
            return name == u"userPass" ? "is missing: the camera is locked" : "stays empty";
        default:
            break;
        }
    }
    // Reached by read-only entries, which have no default to show, and by names the table does not
    // hold.
    return "is not set";
}

bool DefaultHasDriver(int camType)
{
    return camType >= 0 && camType < kCamTypeCount && camType != kCamLGMultix && camType != kCamIDIS;
}

// The record as the device list sees it: a driver for its type, a transport for its
// connection, a connection its type works over, an address the drivers take.
void CheckCameraRecord(Findings& out, const std::string& label, const CCamConfig& view,
                       const std::vector<Attribute>& attributes, const ConfigCheckRules& rules)
{
    // A type or connection outside its range was named with its number as written.
    if (view.camType < 0 || view.camType >= kCamTypeCount || view.connection < 0 ||
        view.connection >= kConnTypeCount)
        return;
    // An empty function object must not be called, as that throws, so the built-in rule takes over
    // when the caller gave none.
    const bool hasDriver = rules.hasDriver ? rules.hasDriver(view.camType) : DefaultHasDriver(view.camType);
    if (!hasDriver) {
        out.Add(kError, label + "camType " + std::to_string(view.camType) + " has no driver; the camera is left out");
        return;
    }
    // The tests run from the broadest cause to the narrowest, and each returns after its finding,
    // so one record gets at most one line from this function.
    if (view.connection == kConnRS485AxisTCP || view.connection == kConnRS485CBCIP ||
        view.connection == kConnRS485QVDA) {
        out.Add(kError, label + "connection " + std::to_string(view.connection) +
                            " has no transport; the camera is left out");
        return;
    }
    const std::vector<int> offered = OfferedConnections(view.camType);
    if (std::find(offered.begin(), offered.end(), view.connection) == offered.end()) {
        std::string list;
        for (int connection : offered)
            list += (list.empty() ? "" : ", ") + std::to_string(connection);
        // Tells a written connection from the default. A type 11 camera without the attribute has
        // connection 0 while its list is 2, and the line then says "connection (by default) 0".
        const char* which = FindAttribute(attributes, u"connection") ? "connection " : "connection (by default) ";
        out.Add(kWarning, label + which + std::to_string(view.connection) + " is not one camType " +
                              std::to_string(view.camType) + " works over (" + list +
                              "); the camera is built as configured and may not move");
        return;
    }
    // The address is judged last, once the connection is known to suit the type; for a local port
    // or the adapter server its content does not matter.
    if (UsesCameraAddress(view.connection))
        if (const std::optional<std::string> problem = CameraAddressProblem(view.addrINet))
            out.Add(kError, label + "address " + *problem + "; the camera gets no driver");
}

void CheckCamera(Findings& out, IConfigElement* item, std::size_t record, const ConfigCheckRules& rules,
                 std::map<std::string, std::vector<std::size_t>>& names)
{
    // This one reading of the attributes serves all the checks below, and the pointers
    // FindAttribute returns lead into it.
    const std::vector<Attribute> attributes = Attributes(item);
    const CCamConfig view = ReadView<CCamConfig>(attributes, CameraAttributes());
    static const CCamConfig defaults{};
    const std::string label = "camera " + Quoted(view.name) + " (record " + std::to_string(record) + "): ";
    // Records arrive in ascending order, so the last number stored under a name is the record that
    // gets the frames. Cameras without a name share the empty one and are reported as duplicates
    // too.
    names[view.name].push_back(record);

    // Known names first, in the file's order, so a misspelt one reads beside its fellows.
    for (const Attribute& attribute : attributes) {
        for (const CamAttribute& entry : CameraAttributes()) {
            if (entry.name != attribute.name)
                continue;
            if (entry.kind == AttributeKind::Int || entry.kind == AttributeKind::Flag ||
                entry.kind == AttributeKind::ReadOnly)
                CheckNumber(out, label, entry, attribute, view, defaults);
        }
    }
    // Goes by the table and not by the attributes found, because a password that is absent must be
    // seen as well.
    for (const CamAttribute& entry : CameraAttributes())
        if (entry.kind == AttributeKind::Password)
            CheckPassword(out, label, entry, FindAttribute(attributes, entry.name));
    const std::vector<std::u16string_view> known = Names(CameraAttributes());
    // A misspelt type or connection is the one cause of what the default then does: the
    // record is not judged on that default as well.
    bool defaultedKind = false;
    for (const Attribute& attribute : attributes) {
        if (std::find(known.begin(), known.end(), attribute.name) != known.end())
            continue;
        std::string line = label + LineText(Narrow(attribute.name)) + "=" + Quoted(attribute.text) +
                           " is not a camera attribute and is ignored";
        if (const std::optional<std::u16string_view> closest = ClosestName(attribute.name, known)) {
            line += "; the closest is " + Narrow(*closest);
            // The default matters only if the right name is absent too. With both "camtype" and
            // "camType" in the record, the second sets the type and the record is still judged.
            if (!FindAttribute(attributes, *closest)) {
                line += ", which " + CameraDefaultText(*closest);
                defaultedKind = defaultedKind || *closest == u"camType" || *closest == u"connection";
            }
        }
        out.Add(kWarning, line);
    }
    // Example: "camtype" 47 with connection 2 leaves the view at type 0, which works over 0 and 1.
    // Judging it would add a complaint about the connection, although the misspelt name is the
    // cause.
    if (!defaultedKind)
        CheckCameraRecord(out, label, view, attributes, rules);
}

void CheckInterface(Findings& out, IConfigElement* item, std::size_t record)
{
    const std::vector<Attribute> attributes = Attributes(item);
    const CInterfaceConfig view = ReadView<CInterfaceConfig>(attributes, InterfaceAttributes());
    static const CInterfaceConfig defaults{};
    const std::string label = "interface " + Quoted(view.address) + " (record " + std::to_string(record) + "): ";
    // Only numbers are checked in this loop; the address is text and gets its verdict at the end
    // of the function.
    for (const Attribute& attribute : attributes)
        for (const InterfaceAttribute& entry : InterfaceAttributes())
            if (entry.name == attribute.name && entry.kind == AttributeKind::Int)
                CheckNumber(out, label, entry, attribute, view, defaults);
    const std::vector<std::u16string_view> known = Names(InterfaceAttributes());
    for (const Attribute& attribute : attributes) {
        if (std::find(known.begin(), known.end(), attribute.name) != known.end())
            continue;
        std::string line = label + LineText(Narrow(attribute.name)) + "=" + Quoted(attribute.text) +
                           " is not an interface attribute and is ignored";
        if (const std::optional<std::u16string_view> closest = ClosestName(attribute.name, known)) {
            line += "; the closest is " + Narrow(*closest);
            // The 2221 is written out here and has to be kept equal to the default port of
            // CInterfaceConfig, while the address is taken from the default record. A closest name
            // other than port is taken to be the address.
            if (!FindAttribute(attributes, *closest))
                line += *closest == u"port" ? ", which stays 2221" : ", which stays " + defaults.address;
        }
        out.Add(kWarning, line);
    }
    // Tests the view, so an interface without an address is judged on the default 0.0.0.0.
    if (!IsDottedIPv4(view.address))
        out.Add(kError, label + "address=" + Quoted(view.address) +
                            " is not a dotted IPv4 address; the interface is skipped");
}

// One list: its children, each item with its record number, and the names used twice.
void CheckList(Findings& out, IConfigElement* list, std::u16string_view listName, const ConfigCheckRules& rules)
{
    const bool cams = listName == u"cams";
    const char16_t* type = cams ? u"cam" : u"interface";
    const std::string listText = Narrow(listName);
    std::map<std::string, std::vector<std::size_t>> names;
    std::size_t record = 0;
    // Selects all child elements and not just the items, since an element with another name is
    // itself a finding.
    for (const ComPtr<IConfigElement>& child : ChildElements(list, u"*")) {
        CComBSTR name;
        if (FAILED(child->GetName(&name)))
            continue;
        if (name.View() != u"item") {
            out.Add(kWarning, "element " + ElementName(child) + " under " + listText +
                                  " is not an item; it is skipped");
            continue;
        }
        // Counted before the type is looked at, so a skipped item still uses up its number: if the
        // second of three is skipped, the last is still record 3.
        ++record;
        std::string itemType;
        const HRESULT hr = XmlConfig::GetAttributeText(child, u"type", itemType);
        // The comparison is with S_OK itself, so another success code such as S_FALSE counts as no
        // type, just as a failure does.
        if (hr != S_OK || Utf8ToUtf16(itemType) != type) {
            const std::string has = hr == S_OK ? "has type=" + Quoted(itemType) : "has no type";
            out.Add(kWarning, "item " + std::to_string(record) + " under " + listText + " " + has + " where type=\"" +
                                  Narrow(type) + "\" is needed; it is skipped");
            continue;
        }
        if (cams)
            CheckCamera(out, child, record, rules, names);
        else
            CheckInterface(out, child, record);
    }
    // Runs after the whole list because the last record of a name is known only then. The lines
    // come sorted by name, the map's order. For interfaces the map is empty and nothing is added.
    for (const auto& [name, records] : names) {
        if (records.size() < 2)
            continue;
        std::string earlier;
        // Leaves out the last record, which the line names separately: for records 2, 5 and 7 the
        // text is "record 7) has the name of records 2, 5".
        for (std::size_t i = 0; i + 1 < records.size(); ++i)
            earlier += (earlier.empty() ? "" : ", ") + std::to_string(records[i]);
        const std::string last = std::to_string(records.back());
        out.Add(kWarning, "camera " + Quoted(name) + " (record " + last + ") has the name of record" +
                              (records.size() > 2 ? "s " : " ") + earlier + "; frames reach record " + last +
                              " only");
    }
}

}   // namespace

std::vector<ConfigFinding> CheckConfigDocument(IConfigElement* root, const ConfigCheckRules& rules)
{
    Findings out(rules.maxFindings);
    // Without a root element there is nothing to compare, and the result is empty.
    if (root == nullptr)
        return out.Take();
    const std::string rootName = ElementName(root);
    bool seenCams = false;
    bool seenNet = false;
    for (const ComPtr<IConfigElement>& child : ChildElements(root, u"*")) {
        CComBSTR name;
        if (FAILED(child->GetName(&name)))
            continue;
        const std::u16string_view view = name.View();
        // For any name but cams this refers to the net flag, even for an unknown element. The next
        // test looks at the name first, so an unknown element neither uses nor sets it.
        bool& seen = view == u"cams" ? seenCams : seenNet;
        if ((view == u"cams" || view == u"net") && !seen) {
            seen = true;
            CheckList(out, child, view, rules);
            continue;
        }
        // The items of a list that is not read are counted but not checked, so the line can say
        // how many records have no effect.
        const std::size_t items = ChildElements(child, u"item").size();
        std::string line = (view == u"cams" || view == u"net" ? "a second " : "element ") + ElementName(child) +
                           " under " + rootName + " is not read (the lists are the first <cams> and <net>)";
        if (items > 0)
            line += "; its " + std::to_string(items) + " item(s) are skipped";
        out.Add(kWarning, line);
    }
    return out.Take();
}
