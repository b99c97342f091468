#include "serversearch/engine/enumreply.h"

#include <tinyxml.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "monikers/monikerids.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "connectionbar/barurl.h"
#include "serversearch/engine/peermonikerparser.h"
#include "serversearch/engine/replyshape.h"
#include "serversearch/http/httpreply.h"
#include "serversearch/http/searcherrors.h"
#include "serversearch/http/stoppabletext.h"
#include "trace/trace.h"

namespace NSServerSearch {

namespace {

std::u16string FromUtf8(const char* text)
{
    return text ? Utf8ToUtf16(text) : std::u16string();
}

// "Text" of an element: the value of its first child node.
std::u16string TextOf(const TiXmlElement* element)
{
    if (!element)
        return {};
    const TiXmlNode* first = element->FirstChild();
    return first ? FromUtf8(first->Value()) : std::u16string();
}

bool HasText(const TiXmlElement* element)
{
    return element && element->FirstChild();
}

// The declaration and the element in compact form; nothing when stopped while converting
// (a server's element may be most of a 16 MiB reply).
std::optional<std::u16string> CompactXml(const TiXmlElement* element, const std::function<bool()>& stopped)
{
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    element->Accept(&printer);
    return WidenUnlessStopped(printer.Str(), stopped, kTextPiece, u"<?xml version=\"1.0\" encoding=\"Unicode\"?>");
}

ComPtr<IMoniker> ParseMonikerElement(const TiXmlElement* element, PeerMonikerParser& parser)
{
    const TiXmlElement* monikerElement = element->FirstChildElement("moniker");
    if (!HasText(monikerElement))
        return nullptr;
    return parser.Parse(TextOf(monikerElement));
}

// Why the reading of a reply ended before its end.
enum class EEnd { kNone, kStopped, kDeadline, kReplyBudget, kSearchBudget };

class ReplyReader {
public:
    ReplyReader(const SReplyContext& context, SServerInfo& record, CSearchBudget& budget)
        : m_context(context), m_record(record), m_budget(budget)
    {
    }

    // Reads one server with what it holds; false when the reading of the reply ends here.
    bool ReadServer(const TiXmlElement* server);
    EEnd End() const { return m_end; }

    // True once the search stops or the reply's time is up; the reason is kept.
    bool Ended()
    {
        if (m_end != EEnd::kNone)
            return true;
        // The clock first: a Stop that comes meanwhile is still seen here, and wins.
        const bool late =
            m_context.clock && m_context.deadlineMs >= 0 && m_context.clock->NowMs() >= m_context.deadlineMs;
        if (m_context.stop && m_context.stop->load())
            m_end = EEnd::kStopped;
        else if (late)
            m_end = EEnd::kDeadline;
        return m_end != EEnd::kNone;
    }

private:
    struct Entry {
        ComPtr<IMoniker> moniker;
        std::u16string name;
        bool complete = false;
    };

    // A place for the next object the reply describes: false (the reading ends) once the
    // search stops, the time is up or the budget refuses.
    bool Admit()
    {
        if (Ended())
            return false;
        return Refused(m_budget.TakeObject());
    }
    bool Refused(CSearchBudget::ESpent spent)
    {
        if (spent == CSearchBudget::ESpent::kReply)
            m_end = EEnd::kReplyBudget;
        else if (spent == CSearchBudget::ESpent::kSearch)
            m_end = EEnd::kSearchBudget;
        return spent == CSearchBudget::ESpent::kNone;
    }

    // Each entry: the first child element named `first` and every following sibling element,
    // each after its place was given.
    template <class F>
    void ForEachEntry(const TiXmlElement* list, const char* first, F f)
    {
        if (!list)
            return;
        for (const TiXmlElement* e = list->FirstChildElement(first); e && Admit(); e = e->NextSiblingElement())
            f(e);
    }

    Entry ReadEntry(const TiXmlElement* element)
    {
        Entry entry;
        entry.moniker = ParseMonikerElement(element, m_parser);
        const TiXmlElement* description = element->FirstChildElement("description");
        entry.name = TextOf(description);
        entry.complete = entry.moniker && HasText(description);
        return entry;
    }

    // The element's description as kept; nothing when the search stopped meanwhile.
    std::optional<std::u16string> Describe(const TiXmlElement* element)
    {
        return CompactXml(element, [this] { return Ended(); });
    }

    // Points the entry's moniker at the probe's connection bar and stores the record. An
    // entry whose moniker does not take a connection bar gets no record, nor does one whose
    // text the budget refuses (which ends the reading).
    bool Store(const TiXmlElement* element, const Entry& entry, DWORD type, IMoniker* parent,
               ComPtr<IUnknown> info = nullptr)
    {
        if (!entry.complete)
            return false;
        ComPtr<IBindInfo> bindInfo;
        if (FAILED(entry.moniker.QueryInterface(&bindInfo)) ||
            FAILED(bindInfo->SetBindInfo(m_record.connectionBar.c_str())))
            return false;
        std::optional<std::u16string> xml = Describe(element);
        if (!xml || !Refused(m_budget.TakeText(TextBytes(entry.name, *xml))))
            return false;
        SFoundObject object;
        object.type = type;
        object.moniker = entry.moniker;
        object.parent = parent;
        object.info = std::move(info);
        object.name = entry.name;
        object.xml = std::move(*xml);
        m_context.target->StoreFoundObject(std::move(object));
        return true;
    }

    static std::size_t TextBytes(const std::u16string& name, const std::u16string& xml)
    {
        return (name.size() + xml.size()) * sizeof(char16_t);
    }

    std::optional<std::u16string> ReadVideoChildren(const TiXmlElement* server, IMoniker* serverMoniker);
    std::optional<std::u16string> ReadArchiveChildren(const TiXmlElement* server, IMoniker* serverMoniker);
    std::optional<std::u16string> ReadControllerChildren(const TiXmlElement* server, IMoniker* serverMoniker);
    void ReadRemoteControlChildren(const TiXmlElement* server, IMoniker* serverMoniker);
    std::optional<std::u16string> ReadMicrophoneChildren(const TiXmlElement* server, IMoniker* serverMoniker);

    const SReplyContext& m_context;
    SServerInfo& m_record;
    CSearchBudget& m_budget;
    PeerMonikerParser m_parser;
    EEnd m_end = EEnd::kNone;
};

std::optional<std::u16string> ReplyReader::ReadVideoChildren(const TiXmlElement* server, IMoniker* serverMoniker)
{
    std::u16string label = TextOf(server->FirstChildElement("description"));
    if (!label.empty()) {
        if (!m_record.computerName.empty())
            for (std::size_t at; (at = label.find(m_record.computerName)) != std::u16string::npos;)
                label.erase(at, m_record.computerName.size());
        const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
        while (!label.empty() && blank(label.front()))
            label.erase(0, 1);
        while (!label.empty() && blank(label.back()))
            label.pop_back();
        m_record.kindLabel = label;
    }
    const TiXmlElement* children = server->FirstChildElement("children");
    if (!children)
        return std::nullopt;
    int sources = 0, withSignal = 0;
    ForEachEntry(children, "child", [&](const TiXmlElement* child) {
        const Entry unit = ReadEntry(child);
        Store(child, unit, kTypeVideoUnit, serverMoniker);
        ForEachEntry(child->FirstChildElement("grandchildren"), "grandchild", [&](const TiXmlElement* grandchild) {
            ++sources;
            const TiXmlElement* type = grandchild->FirstChildElement("type");
            const std::u16string typeText = TextOf(type);
            const Entry source = ReadEntry(grandchild);
            if (!type || typeText == u"video") {
                const TiXmlElement* signalElement = grandchild->FirstChildElement("videosignal");
                const bool signal = !signalElement || TextOf(signalElement) == u"true";
                if (signal)
                    ++withSignal;
                if (source.complete) {
                    ComPtr<IUnknown> info;
                    if (SUCCEEDED(CreateVideoSourceInfo(m_context.owner, signal, &info)))
                        Store(grandchild, source, kTypeVideoSource, unit.moniker, info);
                }
            } else if (typeText == u"audio") {
                Store(grandchild, source, kTypeAudioSource, unit.moniker);
            }
        });
    });
    return FormatArgs(SearchString(1111), {Number(sources), Number(withSignal)});
}

std::optional<std::u16string> ReplyReader::ReadArchiveChildren(const TiXmlElement* server, IMoniker* serverMoniker)
{
    const TiXmlElement* children = server->FirstChildElement("children");
    if (!children)
        return std::nullopt;
    int archives = 0, withRecords = 0;
    ForEachEntry(children, "child", [&](const TiXmlElement* child) {
        ++archives;
        const Entry archive = ReadEntry(child);
        if (!archive.complete)
            return;
        const TiXmlElement* grandchildren = child->FirstChildElement("grandchildren");
        if (grandchildren && grandchildren->FirstChildElement("grandchild"))
            ++withRecords;
        ForEachEntry(grandchildren, "grandchild", [&](const TiXmlElement* grandchild) {
            Store(grandchild, ReadEntry(grandchild), kTypeArchiveRecord, archive.moniker);
        });
        ComPtr<IUnknown> info;
        if (SUCCEEDED(CreateArchiveInfo(m_context.owner, withRecords == 0 ? 1 : 0, &info)))
            Store(child, archive, kTypeArchive, serverMoniker, info);
    });
    return FormatArgs(SearchString(1113), {Number(archives), Number(withRecords)});
}

std::optional<std::u16string> ReplyReader::ReadControllerChildren(const TiXmlElement* server, IMoniker* serverMoniker)
{
    const TiXmlElement* children = server->FirstChildElement("children");
    if (!children)
        return std::nullopt;
    int controllers = 0, channels = 0;
    ForEachEntry(children, "child", [&](const TiXmlElement* child) {
        ++controllers;
        const Entry controller = ReadEntry(child);
        Store(child, controller, kTypeController, serverMoniker);
        ForEachEntry(child->FirstChildElement("grandchildren"), "grandchild", [&](const TiXmlElement* grandchild) {
            ++channels;
            Store(grandchild, ReadEntry(grandchild), kTypeChannel, controller.moniker);
        });
    });
    return FormatArgs(SearchString(1105), {Number(controllers), Number(channels)});
}

void ReplyReader::ReadRemoteControlChildren(const TiXmlElement* server, IMoniker* serverMoniker)
{
    ForEachEntry(server->FirstChildElement("children"), "child", [&](const TiXmlElement* child) {
        Store(child, ReadEntry(child), kTypeRemoteControlUnit, serverMoniker);
    });
}

std::optional<std::u16string> ReplyReader::ReadMicrophoneChildren(const TiXmlElement* server, IMoniker* serverMoniker)
{
    const TiXmlElement* children = server->FirstChildElement("children");
    if (!children)
        return std::nullopt;
    int microphones = 0;
    ForEachEntry(children, "child", [&](const TiXmlElement* child) {
        const Entry unit = ReadEntry(child);
        Store(child, unit, kTypeMicrophoneUnit, serverMoniker);
        ForEachEntry(child->FirstChildElement("grandchildren"), "grandchild", [&](const TiXmlElement* grandchild) {
            ++microphones;
            Store(grandchild, ReadEntry(grandchild), kTypeAudioSource, unit.moniker);
        });
    });
    return FormatArgs(SearchString(1109), {Number(microphones)});
}

bool ReplyReader::ReadServer(const TiXmlElement* server)
{
    if (!Admit())
        return false;
    // Each server's own: nothing carries over from the server before it.
    const char* version = server->Attribute("version");
    m_record.version = FromUtf8(version);
    m_record.versionMatches = version && m_record.version == m_context.installedVersion;
    m_record.summary.clear();
    m_record.moniker = nullptr;

    ComPtr<IMoniker> moniker = ParseMonikerElement(server, m_parser);
    if (!moniker)
        return true;
    m_record.moniker = moniker;
    ComPtr<IMonikerInfo> monikerInfo;
    ComPtr<IBindInfo> bindInfo;
    CLSID clsid{};
    if (FAILED(moniker.QueryInterface(&monikerInfo)) || FAILED(moniker.QueryInterface(&bindInfo)) ||
        FAILED(bindInfo->SetBindInfo(m_record.connectionBar.c_str())) || FAILED(monikerInfo->GetObjectClsid(&clsid)))
        return true;

    static constexpr struct {
        const CLSID* clsid;
        DWORD bit;
        WORD label;
    } kKinds[] = {
        {&CLSID_VideoCameraServer, kTypeVideoCameraServer, 1272},
        {&CLSID_ArchiveServer, kTypeArchiveServer, 1275},
        {&CLSID_MultimediaServer, kTypeMultimediaServer, 1406},
        {&CLSID_DeviceServer, kTypeDeviceServer, 1422},
        {&CLSID_RemoteControlServer, kTypeRemoteControlServer, 1104},
        {&CLSID_MicrophoneServer, kTypeMicrophoneServer, 1567},
    };
    DWORD bit = 0;
    for (const auto& k : kKinds) {
        if (*k.clsid == clsid && (m_context.mask & k.bit)) {
            bit = k.bit;
            m_record.kindLabel = SearchString(k.label);
            break;
        }
    }
    if (bit == 0)
        return true;

    // The server's own text is taken before its children's, so a server read is kept.
    SFoundObject object;
    object.type = bit;
    object.moniker = moniker;
    object.name = TextOf(server->FirstChildElement("description"));
    std::optional<std::u16string> xml = Describe(server);
    if (!xml || !Refused(m_budget.TakeText(TextBytes(object.name, *xml))))
        return false;
    object.xml = std::move(*xml);

    switch (bit) {
    case kTypeVideoCameraServer:
        if (auto s = ReadVideoChildren(server, moniker))
            m_record.summary = *s;
        break;
    case kTypeArchiveServer:
        if (auto s = ReadArchiveChildren(server, moniker))
            m_record.summary = *s;
        break;
    case kTypeMultimediaServer: {
        const auto video = ReadVideoChildren(server, moniker);
        const auto controllers = ReadControllerChildren(server, moniker);
        if (video && controllers)
            m_record.summary = *video + u"; " + *controllers;
        break;
    }
    case kTypeDeviceServer:
        if (auto s = ReadControllerChildren(server, moniker))
            m_record.summary = *s;
        break;
    case kTypeRemoteControlServer:
        ReadRemoteControlChildren(server, moniker);
        break;
    default:
        if (auto s = ReadMicrophoneChildren(server, moniker))
            m_record.summary = *s;
        break;
    }
    // After a Stop nothing more is stored or reported, the server included.
    if (Ended() && m_end == EEnd::kStopped)
        return false;

    ComPtr<IUnknown> info;
    if (FAILED(CreateServerInfo(m_context.owner, m_record.version, clsid, m_record, &info)))
        info = nullptr;
    object.info = info;
    m_context.target->StoreFoundObject(std::move(object));

    const std::u16string message = FormatArgs(SearchString(1121), {m_record.computerName, m_record.kindLabel});
    m_context.target->ServerFound(m_record);
    m_context.target->Message(kMessageServerFound, message);
    return m_end == EEnd::kNone;
}

// The error message for a reading that ended before the reply's end (none after a Stop),
// traced as well; the search's own bound once per search.
void ReportEnd(EEnd end, const SProbeResult& result, const SReplyContext& context, const CSearchBudget& budget,
               bool firstSearchRefusal)
{
    const std::string address = Utf16ToUtf8(result.addressText);
    std::u16string text;
    switch (end) {
    case EEnd::kDeadline:
        TRACE_MESSAGE("warning", "search: the reply of %s took longer than %u ms to read; the rest is left out\n",
                      address.c_str(), unsigned(context.timeoutMs));
        text = u"The reply of " + result.addressText + u" took longer than " + Number(context.timeoutMs / 1000) +
               u" s to read; the rest of it is not listed";
        break;
    case EEnd::kReplyBudget:
        TRACE_MESSAGE("warning", "search: the reply of %s describes more than %u objects; the rest is left out\n",
                      address.c_str(), unsigned(budget.ReplyLimit()));
        text = u"The reply of " + result.addressText + u" describes more than " + Number(budget.ReplyLimit()) +
               u" objects; the rest of it is not listed";
        break;
    case EEnd::kSearchBudget:
        if (!firstSearchRefusal)
            return;
        TRACE_MESSAGE("warning", "search: the search holds %u objects and %u bytes of descriptions; the rest is left out\n",
                      unsigned(budget.SearchObjects()), unsigned(budget.TextBytes()));
        text = u"The search holds as much as it keeps (" + Number(budget.SearchLimit()) + u" objects, " +
               Number(budget.TextLimit() / (1024 * 1024)) + u" MiB of descriptions); the rest is not listed";
        break;
    default:
        return;
    }
    context.target->Message(kMessageError, text);
}

}   // namespace

bool ReadEnumerationReply(const SProbeResult& result, const SReplyContext& context)
{
    if (!context.target)
        return false;
    CSearchBudget ownBudget;
    CSearchBudget& budget = context.budget ? *context.budget : ownBudget;
    budget.BeginReply();
    SServerInfo record;
    ReplyReader reader(context, record, budget);
    const auto ended = [&] { return reader.Ended(); };
    const auto end = [&] {
        ReportEnd(reader.End(), result, context, budget, reader.End() == EEnd::kSearchBudget && budget.FirstSearchRefusal());
        return false;
    };
    const auto fail = [&] {
        context.target->Message(kMessageError, SearchString(208));
        return false;
    };
    if (result.body.size() > kMaxReplyBodyBytes)
        return fail();
    const std::optional<std::string> text = NarrowUnlessStopped(result.body, ended);
    if (!text)
        return end();
    if (text->size() > kMaxReplyBodyBytes)
        return fail();
    const SReplyShape shape = ScanReplyShape(*text, kMaxReplyNesting, kMaxReplyAttributes, ended);
    if (shape.stopped)
        return end();
    if (shape.depth > kMaxReplyNesting || shape.attributes > kMaxReplyAttributes)
        return fail();
    TiXmlDocument document;
    document.Parse(text->c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
    if (ended())
        return end();
    if (document.Error())
        return fail();
    const TiXmlNode* hostNode = document.FirstChild("host");
    const TiXmlElement* host = hostNode ? hostNode->ToElement() : nullptr;
    if (!host)
        return fail();
    const TiXmlNode* serversNode = host->FirstChild("servers");
    const TiXmlElement* servers = serversNode ? serversNode->ToElement() : nullptr;
    const TiXmlElement* name = host->FirstChildElement("name");
    if (!servers || !name)
        return fail();
    record.computerName = TextOf(name);
    // Found monikers are kept as display names by the client: the bar goes without its
    // proxy password, which the search start put into the user's store.
    record.connectionBar = ConnectionBarDisplayForm<char16_t>(result.connectionBar);
    record.addressText = result.addressText;
    const TiXmlElement* server = servers->FirstChildElement("server");
    if (!server)
        return fail();
    for (; server; server = server->NextSiblingElement()) {
        if (reader.ReadServer(server))
            continue;
        // A reply cut short by a bound or its time still gave what was read.
        (void)end();
        return reader.End() != EEnd::kStopped;
    }
    return true;
}

}   // namespace NSServerSearch
