#include "serversearch/engine/enumreply.h"

#include <tinyxml.h>

#include <map>
#include <optional>
#include <vector>

#include "monikers/monikerids.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "connectionbar/barurl.h"
#include "serversearch/engine/replyshape.h"
#include "serversearch/http/httpreply.h"
#include "serversearch/http/searcherrors.h"
#include "trace/trace.h"

namespace NSServerSearch {

namespace {

constexpr LANGID kEnglishLanguage = 1033;

constexpr struct {
    WORD id;
    const char16_t* text;
} kReplyStrings[] = {
    {208, u"This server contains no source available for the current user"},
    {1104, u"remote control server"},
    {1105, u"Total # of controllers: %d, Total # of channels on all controllers: %d"},
    {1109, u"Total # of microphones: %d"},
    {1111, u"Total number of video and audio sources: %d, with signal: %d"},
    {1113, u"Total # of archives: %d, those with records: %d"},
    {1119, u"Checking address %s"},
    {1121, u"On computer %s %s found"},
    {1123, u"Search completed"},
    {1272, u"video camera server"},
    {1275, u"archive server"},
    {1406, u"multimedia server "},
    {1422, u"device server"},
    {1567, u"microphone server"},
};

HMODULE ReplyStrings()
{
    static HMODULE module = [] {
        HMODULE m = SearchResourceModule();
        std::vector<ResourceItem> items;
        for (const auto& s : kReplyStrings)
            items.push_back(MakeStringItem(s.id, kEnglishLanguage, s.text));
        AddResourceItems(m, std::move(items));
        return m;
    }();
    return module;
}

// Replaces each "%s" or "%d" of format in turn with the next argument (numbers come
// formatted by the caller, locale-free).
std::u16string FormatArgs(std::u16string_view format, std::initializer_list<std::u16string_view> args)
{
    std::u16string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == u'%' && i + 1 < format.size() && (format[i + 1] == u's' || format[i + 1] == u'd')) {
            if (next != args.end())
                out += *next++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

std::u16string Number(int n)
{
    return Utf8ToUtf16(std::to_string(n));
}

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

std::u16string CompactXml(const TiXmlElement* element)
{
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    element->Accept(&printer);
    return u"<?xml version=\"1.0\" encoding=\"Unicode\"?>" + FromUtf8(printer.CStr());
}

// Parses reply display names with the moniker server's own classes only (as
// MkParsePeerDisplayName does), looking each ProgID's class object up once per reply: a
// reply of thousands of entries would otherwise read the registry for every one.
class PeerMonikerParser {
public:
    ComPtr<IMoniker> Parse(const std::u16string& text)
    {
        const std::size_t colon = text.find(u':');
        if (colon == std::u16string::npos || colon == 0)
            return nullptr;
        const std::u16string progId = ToLowerAscii(std::u16string_view(text).substr(0, colon));
        bool allowed = false;
        for (std::u16string_view name : kMonikerServerProgIds)
            allowed = allowed || EqualsNoCase(name, progId);
        if (!allowed)
            return nullptr;
        auto it = m_parsers.find(progId);
        if (it == m_parsers.end()) {
            ComPtr<IParseDisplayName> parser;
            CLSID clsid{};
            if (FAILED(CLSIDFromProgID(progId.c_str(), &clsid)) ||
                FAILED(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IParseDisplayName,
                                        reinterpret_cast<void**>(&parser))))
                parser = nullptr;
            it = m_parsers.emplace(progId, parser).first;
        }
        if (!it->second)
            return nullptr;
        ComPtr<IBindCtx> bindContext;
        if (FAILED(CreateBindCtx(0, &bindContext)))
            return nullptr;
        ULONG eaten = 0;
        ComPtr<IMoniker> moniker;
        if (FAILED(it->second->ParseDisplayName(bindContext, const_cast<LPOLESTR>(text.c_str()), &eaten, &moniker)))
            return nullptr;
        return moniker;
    }

private:
    std::map<std::u16string, ComPtr<IParseDisplayName>> m_parsers;
};

ComPtr<IMoniker> ParseMonikerElement(const TiXmlElement* element, PeerMonikerParser& parser)
{
    const TiXmlElement* monikerElement = element->FirstChildElement("moniker");
    if (!HasText(monikerElement))
        return nullptr;
    return parser.Parse(TextOf(monikerElement));
}

// Walks the first child element named `first` and then every following sibling element.
template <class F>
void ForEachEntry(const TiXmlElement* list, const char* first, F f)
{
    if (!list)
        return;
    for (const TiXmlElement* e = list->FirstChildElement(first); e; e = e->NextSiblingElement())
        f(e);
}

class ReplyReader {
public:
    ReplyReader(const SReplyContext& context, SServerInfo& record) : m_context(context), m_record(record) {}

    void ReadServer(const TiXmlElement* server);

private:
    struct Entry {
        ComPtr<IMoniker> moniker;
        std::u16string name;
        bool complete = false;
    };

    Entry ReadEntry(const TiXmlElement* element)
    {
        Entry entry;
        entry.moniker = ParseMonikerElement(element, m_parser);
        const TiXmlElement* description = element->FirstChildElement("description");
        entry.name = TextOf(description);
        entry.complete = entry.moniker && HasText(description);
        return entry;
    }

    // Points the entry's moniker at the probe's connection bar and stores the record. An
    // entry whose moniker does not take a connection bar gets no record.
    bool Store(const TiXmlElement* element, const Entry& entry, DWORD type, IMoniker* parent,
               ComPtr<IUnknown> info = nullptr)
    {
        if (!entry.complete)
            return false;
        ComPtr<IBindInfo> bindInfo;
        if (FAILED(entry.moniker.QueryInterface(&bindInfo)) ||
            FAILED(bindInfo->SetBindInfo(m_record.connectionBar.c_str())))
            return false;
        SFoundObject object;
        object.type = type;
        object.moniker = entry.moniker;
        object.parent = parent;
        object.info = std::move(info);
        object.name = entry.name;
        object.xml = CompactXml(element);
        m_context.target->StoreFoundObject(std::move(object));
        return true;
    }

    std::optional<std::u16string> ReadVideoChildren(const TiXmlElement* server, IMoniker* serverMoniker);
    std::optional<std::u16string> ReadArchiveChildren(const TiXmlElement* server, IMoniker* serverMoniker);
    std::optional<std::u16string> ReadControllerChildren(const TiXmlElement* server, IMoniker* serverMoniker);
    void ReadRemoteControlChildren(const TiXmlElement* server, IMoniker* serverMoniker);
    std::optional<std::u16string> ReadMicrophoneChildren(const TiXmlElement* server, IMoniker* serverMoniker);

    const SReplyContext& m_context;
    SServerInfo& m_record;
    PeerMonikerParser m_parser;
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

void ReplyReader::ReadServer(const TiXmlElement* server)
{
    // Each server's own: nothing carries over from the server before it.
    const char* version = server->Attribute("version");
    m_record.version = FromUtf8(version);
    m_record.versionMatches = version && m_record.version == m_context.installedVersion;
    m_record.summary.clear();
    m_record.moniker = nullptr;

    ComPtr<IMoniker> moniker = ParseMonikerElement(server, m_parser);
    if (!moniker)
        return;
    m_record.moniker = moniker;
    ComPtr<IMonikerInfo> monikerInfo;
    ComPtr<IBindInfo> bindInfo;
    CLSID clsid{};
    if (FAILED(moniker.QueryInterface(&monikerInfo)) || FAILED(moniker.QueryInterface(&bindInfo)) ||
        FAILED(bindInfo->SetBindInfo(m_record.connectionBar.c_str())) || FAILED(monikerInfo->GetObjectClsid(&clsid)))
        return;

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
        return;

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

    ComPtr<IUnknown> info;
    if (FAILED(CreateServerInfo(m_context.owner, m_record.version, clsid, m_record, &info)))
        info = nullptr;
    SFoundObject object;
    object.type = bit;
    object.moniker = moniker;
    object.info = info;
    object.name = TextOf(server->FirstChildElement("description"));
    object.xml = CompactXml(server);
    m_context.target->StoreFoundObject(std::move(object));

    const std::u16string message = FormatArgs(SearchString(1121), {m_record.computerName, m_record.kindLabel});
    m_context.target->ServerFound(m_record);
    m_context.target->Message(kMessageServerFound, message);
}

}   // namespace

std::u16string SearchString(UINT id)
{
    return LoadResourceString(ReplyStrings(), id).value_or(std::u16string());
}

bool ReadEnumerationReply(const SProbeResult& result, const SReplyContext& context)
{
    if (!context.target)
        return false;
    const auto fail = [&] {
        context.target->Message(kMessageError, SearchString(208));
        return false;
    };
    const std::string text = Utf16ToUtf8(result.body);
    if (text.size() > kMaxReplyBodyBytes)
        return fail();
    const SReplyShape shape = ScanReplyShape(text, kMaxReplyNesting, kMaxReplyAttributes);
    if (shape.depth > kMaxReplyNesting || shape.attributes > kMaxReplyAttributes)
        return fail();
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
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
    SServerInfo record;
    record.computerName = TextOf(name);
    // Found monikers are kept as display names by the client: the bar goes without its
    // proxy password, which the search start put into the user's store.
    record.connectionBar = ConnectionBarDisplayForm<char16_t>(result.connectionBar);
    record.addressText = result.addressText;
    const TiXmlElement* server = servers->FirstChildElement("server");
    if (!server)
        return fail();
    ReplyReader reader(context, record);
    std::size_t taken = 0;
    for (; server; server = server->NextSiblingElement()) {
        if (taken++ == kMaxReplyServers) {
            TRACE_MESSAGE("warning", "search: %s lists more than %u servers; the rest are dropped\n",
                          Utf16ToUtf8(result.addressText).c_str(), unsigned(kMaxReplyServers));
            break;
        }
        reader.ReadServer(server);
    }
    return true;
}

}   // namespace NSServerSearch
