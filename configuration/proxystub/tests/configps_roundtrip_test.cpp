// Every method of the configuration store's interfaces through its proxy, an in-test channel,
// its stub and a stand-in object, and back; then the same requests and replies cut short or
// corrupted, which the stub and the proxy refuse with RPC_X_BAD_STUB_DATA.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "configuration/proxystub/configps.h"
#include "configuration/proxystub/configwire.h"
#include "configuration/proxystub/tests/configfakes.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/streams.h"
#include "platform/com/taskmem.h"
#include "proxystub/tests/loopchannel.h"

namespace configps_roundtrip {

using namespace cfgps_testing;
using NSServerSearch::AsyncIConfiguration;
using NSServerSearch::IConfiguration;
using qvrps_testing::LoopChannel;

// The outer object of a proxy in these tests. It offers no interfaces and only counts, because it
// is a member of Link and must not delete itself.
class ProxyOuter final : public IUnknown {
public:
    STDMETHOD(QueryInterface)(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override { return --m_refs; }
    std::atomic<ULONG> m_refs{1};
};

// One interface of the stand-in behind a stub, the in-test channel and a proxy.
struct Link {
    IRpcStubBuffer* stub = nullptr;
    // Carries calls from the proxy to the stub within this process, and lets a test change the
    // request or the reply on the way.
    std::unique_ptr<LoopChannel> channel;
    // The proxy is given this member's address, so a Link must stay where it is; the fixture keeps
    // each one behind a unique_ptr.
    ProxyOuter outer;
    IRpcProxyBuffer* proxy = nullptr;
    // The pointer the tests call through, cast to the interface of the Link's description. Its
    // reference is counted on outer, not on the proxy.
    void* itf = nullptr;
};

// What one call gave back: its HRESULT, and its out values written as text so that rows of
// different methods compare alike.
struct Result {
    HRESULT hr;
    std::string outs;
};

// Eight digits without a prefix, so S_FALSE reads 00000001 and E_NOTIMPL reads 80004001, as in the
// Select row.
std::string Hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", unsigned(hr));
    return text;
}

// The text, freed.
std::string Take(BSTR& s)
{
    // A null text comes out as "(null)", which keeps it apart from an empty one.
    std::string t = Narrow(s);
    SysFreeString(s);
    s = nullptr;
    return t;
}

// The tag of the object, released.
template <class Itf>
std::string Take(Itf*& p)
{
    // The tag is read before Release, since this may be the last reference.
    std::string t = FakeConfigObject::TagOf(p);
    if (p)
        p->Release();
    p = nullptr;
    return t;
}

// The argument every call passes where an interface goes in, seen through one of its interfaces.
struct Args {
    FakeConfigObject* object;
    // Returns a borrowed pointer that the caller must not release. The object has to implement
    // Itf, because the result of QueryInterface is used without a check.
    template <class Itf>
    Itf* As() const
    {
        Itf* p = nullptr;
        object->QueryInterface(IIDOf<Itf>(), reinterpret_cast<void**>(&p));
        p->Release();   // the test holds the object
        return p;
    }
};

// One call and what it must lead to. The iid selects the Link, call makes the call on that Link's
// proxy, and the two strings are compared with the object's log and the returned out values.
struct Row {
    IID iid;
    std::string log;   // what the object heard; empty when no call may reach it
    std::string outs;
    std::function<Result(void* itf, const Args& args)> call;
};

// Wraps a typed lambda so that rows of all interfaces fit one vector. The iid and the cast from
// void* come from the same Itf, so the lambda receives a pointer of the type its Link was made
// for.
template <class Itf>
Row R(std::string log, std::string outs, std::function<Result(Itf*, const Args&)> f)
{
    return Row{IIDOf<Itf>(), std::move(log), std::move(outs),
               [f](void* itf, const Args& a) { return f(static_cast<Itf*>(itf), a); }};
}

// Stand-in handles: never touched, only refused.
int g_handleTarget = 0;
// Gives a handle that is not null and names no real window, bitmap or device context.
template <class H>
H SomeHandle()
{
    return reinterpret_cast<H>(&g_handleTarget);
}

std::vector<Row> Rows()
{
    using E = IConfigElement;
    std::vector<Row> rows;
    // IConfigText and IConfigAttribute through their own proxies.
    rows.push_back(R<IConfigText>("SetText(abc)", "", [](IConfigText* t, const Args&) {
        CComBSTR s(u"abc");
        return Result{t->SetText(s), ""};
    }));
    rows.push_back(R<IConfigText>("GetText()", "GetText-out", [](IConfigText* t, const Args&) {
        BSTR s = nullptr;
        const HRESULT hr = t->GetText(&s);
        return Result{hr, Take(s)};
    }));
    // An empty text has to arrive empty and not null; the SetText row of IConfigElement below
    // covers the null text.
    rows.push_back(R<IConfigAttribute>("SetText()", "", [](IConfigAttribute* t, const Args&) {
        CComBSTR s(u"");
        return Result{t->SetText(s), ""};
    }));
    rows.push_back(R<IConfigAttribute>("GetText()", "GetText-out", [](IConfigAttribute* t, const Args&) {
        BSTR s = nullptr;
        const HRESULT hr = t->GetText(&s);
        return Result{hr, Take(s)};
    }));
    rows.push_back(R<IConfigAttribute>("GetName()", "GetName-out", [](IConfigAttribute* t, const Args&) {
        BSTR s = nullptr;
        const HRESULT hr = t->GetName(&s);
        return Result{hr, Take(s)};
    }));
    rows.push_back(R<IConfigAttribute>("CompareRef(arg)", "", [](IConfigAttribute* t, const Args& a) {
        return Result{t->CompareRef(a.As<IUnknown>()), ""};
    }));
    // IConfigElement, its inherited methods included.
    rows.push_back(R<E>("SetText((null))", "", [](E* e, const Args&) { return Result{e->SetText(nullptr), ""}; }));
    rows.push_back(R<E>("GetText()", "GetText-out", [](E* e, const Args&) {
        BSTR s = nullptr;
        const HRESULT hr = e->GetText(&s);
        return Result{hr, Take(s)};
    }));
    rows.push_back(R<E>("GetName()", "GetName-out", [](E* e, const Args&) {
        BSTR s = nullptr;
        const HRESULT hr = e->GetName(&s);
        return Result{hr, Take(s)};
    }));
    // A null interface has to arrive as null, the counterpart of the CompareRef row above that
    // passes an object.
    rows.push_back(R<E>("CompareRef(null)", "", [](E* e, const Args&) { return Result{e->CompareRef(nullptr), ""}; }));
    rows.push_back(R<E>("GetXml()", "GetXml-out", [](E* e, const Args&) {
        BSTR s = nullptr;
        const HRESULT hr = e->GetXml(&s);
        return Result{hr, Take(s)};
    }));
    rows.push_back(R<E>("Select(cams/cam)", "e1,e2 next=00000001 left=00000001 clone=80004001",
                        [](E* e, const Args&) {
        CComBSTR path(u"cams/cam");
        IEnumUnknown* found = nullptr;
        const HRESULT hr = e->Select(path, &found);
        if (!found)
            return Result{hr, "no enumerator"};
        // Zeroed, and only the first fetched entries are read, each released by Take.
        IUnknown* items[3] = {};
        ULONG fetched = 0;
        const HRESULT next = found->Next(3, items, &fetched);
        std::string outs;
        for (ULONG i = 0; i < fetched; ++i)
            outs += (i ? "," : "") + Take(items[i]);
        const HRESULT left = found->Skip(1);
        IEnumUnknown* clone = nullptr;
        const HRESULT cloned = found->Clone(&clone);
        // Released only after Next, Skip and Clone have been tried on it.
        found->Release();
        return Result{hr, outs + " next=" + Hex(next) + " left=" + Hex(left) + " clone=" + Hex(cloned)};
    }));
    rows.push_back(R<E>("SelectSingle(@name)", "SelectSingle", [](E* e, const Args&) {
        CComBSTR path(u"@name");
        IUnknown* p = nullptr;
        const HRESULT hr = e->SelectSingle(path, &p);
        return Result{hr, Take(p)};
    }));
    rows.push_back(R<E>("GetAttribute(speed)", "GetAttribute", [](E* e, const Args&) {
        CComBSTR name(u"speed");
        IConfigAttribute* p = nullptr;
        const HRESULT hr = e->GetAttribute(name, &p);
        return Result{hr, Take(p)};
    }));
    rows.push_back(R<E>("CreateAttribute(name)", "CreateAttribute", [](E* e, const Args&) {
        CComBSTR name(u"name");
        IConfigAttribute* p = nullptr;
        const HRESULT hr = e->CreateAttribute(name, &p);
        return Result{hr, Take(p)};
    }));
    rows.push_back(R<E>("CreateElement(cam)", "CreateElement", [](E* e, const Args&) {
        CComBSTR name(u"cam");
        IConfigElement* p = nullptr;
        const HRESULT hr = e->CreateElement(name, &p);
        return Result{hr, Take(p)};
    }));
    rows.push_back(R<E>("AppendElementClone(arg)", "AppendElementClone", [](E* e, const Args& a) {
        IConfigElement* p = nullptr;
        const HRESULT hr = e->AppendElementClone(a.As<IConfigElement>(), &p);
        return Result{hr, Take(p)};
    }));
    rows.push_back(R<E>("Clone()", "Clone", [](E* e, const Args&) {
        IConfigElement* p = nullptr;
        const HRESULT hr = e->Clone(&p);
        return Result{hr, Take(p)};
    }));
    rows.push_back(R<E>("TransformToObject(arg,result)", "TransformToObject", [](E* e, const Args& a) {
        IConfigRoot* p = nullptr;
        const HRESULT hr = e->TransformToObject(a.As<IConfigElement>(), &p);
        return Result{hr, Take(p)};
    }));
    // Here the out pointer itself is null, which the object must be able to tell from a caller who
    // wants a result: it logs "own document" instead of "result".
    rows.push_back(R<E>("TransformToObject(arg,own document)", "", [](E* e, const Args& a) {
        return Result{e->TransformToObject(a.As<IConfigElement>(), nullptr), ""};
    }));
    // The two trailing interfaces are optional; this row sends them as null and the next one sends
    // objects, there with a null mode text.
    rows.push_back(R<E>("Transform(arg,text,null,null)", "Transform-out", [](E* e, const Args& a) {
        CComBSTR mode(u"text");
        BSTR s = nullptr;
        const HRESULT hr = e->Transform(a.As<IConfigElement>(), &s, mode, nullptr, nullptr);
        return Result{hr, Take(s)};
    }));
    rows.push_back(R<E>("Transform(arg,(null),arg,arg)", "Transform-out", [](E* e, const Args& a) {
        auto* bag = reinterpret_cast<IPropertyBag2*>(a.As<IUnknown>());
        BSTR s = nullptr;
        const HRESULT hr = e->Transform(a.As<IConfigElement>(), &s, nullptr, bag, bag);
        return Result{hr, Take(s)};
    }));
    rows.push_back(R<E>("RemoveSelection(cam[2])", "", [](E* e, const Args&) {
        CComBSTR path(u"cam[2]");
        return Result{e->RemoveSelection(path), ""};
    }));
    rows.push_back(R<E>("Remove()", "", [](E* e, const Args&) { return Result{e->Remove(), ""}; }));
    // Quotes and the less-than sign have to cross as they are, without escaping.
    rows.push_back(R<E>("ValueOf(\"@a\" < 2)", "ValueOf-out", [](E* e, const Args&) {
        CComBSTR path(u"\"@a\" < 2");
        BSTR s = nullptr;
        const HRESULT hr = e->ValueOf(path, &s);
        return Result{hr, Take(s)};
    }));
    rows.push_back(R<E>("GetParent()", "GetParent", [](E* e, const Args&) {
        IConfigElement* p = nullptr;
        const HRESULT hr = e->GetParent(&p);
        return Result{hr, Take(p)};
    }));
    rows.push_back(R<E>("GetConfigRoot()", "GetConfigRoot", [](E* e, const Args&) {
        IConfigRoot* p = nullptr;
        const HRESULT hr = e->GetConfigRoot(&p);
        return Result{hr, Take(p)};
    }));
    // IConfigRoot.
    rows.push_back(R<IConfigRoot>("Load(cfg.xml,null)", "", [](IConfigRoot* r, const Args&) {
        CComBSTR name(u"cfg.xml");
        return Result{r->Load(name, nullptr), ""};
    }));
    // The stream holds the five bytes x<a/> and is moved to position 1, so the object receives the
    // four bytes <a/>. The caller's own stream must then stand at 1 + 4 = 5, as if it had been
    // read directly.
    rows.push_back(R<IConfigRoot>("Load((null),'<a/>')", "read to 5", [](IConfigRoot* r, const Args&) {
        ComPtr<IStream> stream;
        CreateMemoryStreamOnBytes("x<a/>", 5, &stream);
        LARGE_INTEGER one{};
        one.QuadPart = 1;
        stream->Seek(one, STREAM_SEEK_SET, nullptr);   // read from the position on
        const HRESULT hr = r->Load(nullptr, stream.Get());
        LARGE_INTEGER zero{};
        ULARGE_INTEGER at{};
        stream->Seek(zero, STREAM_SEEK_CUR, &at);
        return Result{hr, "read to " + std::to_string(at.QuadPart)};
    }));
    // A stream without content has to arrive as an empty stream and not as null; the log shows two
    // quotes for it, where the row with a file name shows null.
    rows.push_back(R<IConfigRoot>("Load((null),'')", "", [](IConfigRoot* r, const Args&) {
        ComPtr<IStream> stream;
        CreateMemoryStream(&stream);
        return Result{r->Load(nullptr, stream.Get()), ""};
    }));
    rows.push_back(R<IConfigRoot>("Save(cfg.xml,null)", "", [](IConfigRoot* r, const Args&) {
        CComBSTR name(u"cfg.xml");
        return Result{r->Save(name, nullptr), ""};
    }));
    // The stream starts as ab with its position at 2, so the eight bytes the object writes must
    // follow them. Text written at the start would overwrite ab and change the result.
    rows.push_back(R<IConfigRoot>("Save((null),stream)", "ab<saved/>", [](IConfigRoot* r, const Args&) {
        ComPtr<IStream> stream;
        CreateMemoryStreamOnBytes("ab", 2, &stream);
        LARGE_INTEGER end{};
        stream->Seek(end, STREAM_SEEK_END, nullptr);   // written at the position
        const HRESULT hr = r->Save(nullptr, stream.Get());
        std::vector<BYTE> bytes;
        ReadAllFromStream(stream.Get(), bytes);
        return Result{hr, std::string(bytes.begin(), bytes.end())};
    }));
    rows.push_back(R<IConfigRoot>("LoadXml(<config/>)", "", [](IConfigRoot* r, const Args&) {
        CComBSTR xml(u"<config/>");
        return Result{r->LoadXml(xml), ""};
    }));
    rows.push_back(R<IConfigRoot>("GetXml()", "GetXml-out", [](IConfigRoot* r, const Args&) {
        BSTR s = nullptr;
        const HRESULT hr = r->GetXml(&s);
        return Result{hr, Take(s)};
    }));
    rows.push_back(R<IConfigRoot>("GetRootElement()", "GetRootElement", [](IConfigRoot* r, const Args&) {
        IConfigElement* p = nullptr;
        const HRESULT hr = r->GetRootElement(&p);
        return Result{hr, Take(p)};
    }));
    rows.push_back(R<IConfigRoot>("AppendSelectionNamespace(xmlns:p,urn:p)", "", [](IConfigRoot* r, const Args&) {
        CComBSTR prefix(u"xmlns:p");
        CComBSTR uri(u"urn:p");
        return Result{r->AppendSelectionNamespace(prefix, uri), ""};
    }));
    rows.push_back(R<IConfigRoot>("GetType(arg)", "7", [](IConfigRoot* r, const Args& a) {
        // Starts at 0, so the 7 can only have come from the reply.
        DWORD type = 0;
        const HRESULT hr = r->GetType(a.As<IUnknown>(), &type);
        return Result{hr, std::to_string(type)};
    }));
    rows.push_back(R<IConfigRoot>("GetProcessingInstruction(xml-stylesheet,href)", "GetProcessingInstruction-out",
                                  [](IConfigRoot* r, const Args&) {
        CComBSTR name(u"xml-stylesheet");
        CComBSTR attribute(u"href");
        BSTR s = nullptr;
        const HRESULT hr = r->GetProcessingInstruction(name, attribute, &s);
        return Result{hr, Take(s)};
    }));
    // A null text between two others checks that the arguments after it keep their places.
    rows.push_back(R<IConfigRoot>("SetProcessingInstruction(pi,(null),body)", "", [](IConfigRoot* r, const Args&) {
        CComBSTR name(u"pi");
        CComBSTR body(u"body");
        return Result{r->SetProcessingInstruction(name, nullptr, body), ""};
    }));
    // IConfiguration.
    rows.push_back(R<IConfiguration>("GetContent(/cfg)", "GetContent-out GetContentType-out",
                                     [](IConfiguration* c, const Args&) {
        CComBSTR path(u"/cfg");
        BSTR content = nullptr;
        BSTR type = nullptr;
        const HRESULT hr = c->GetContent(path, &content, &type);
        return Result{hr, Take(content) + " " + Take(type)};
    }));
    // Both texts go in and out. The proxy replaces the caller's content with the one from the
    // reply, and a text that went in as null can come back filled; the row then frees both new
    // values.
    rows.push_back(R<IConfiguration>("SetContent(/cfg,<doc/>,(null))", "reply-body reply-type",
                                     [](IConfiguration* c, const Args&) {
        CComBSTR path(u"/cfg");
        BSTR content = SysAllocString(u"<doc/>");
        BSTR type = nullptr;
        const HRESULT hr = c->SetContent(path, &content, &type);
        return Result{hr, Take(content) + " " + Take(type)};
    }));
    // ICustomPropertyHandler.
    rows.push_back(R<ICustomPropertyHandler>("EditProperty(arg)", "", [](ICustomPropertyHandler* h, const Args& a) {
        return Result{h->EditProperty(a.As<IConfigElement>()), ""};
    }));
    rows.push_back(R<ICustomPropertyHandler>("OnChange(null)", "", [](ICustomPropertyHandler* h, const Args&) {
        return Result{h->OnChange(nullptr), ""};
    }));
    // IOptionTreeCtrl.
    using T = IOptionTreeCtrl;
    rows.push_back(R<T>("SetConfigRoot(arg,/config/cams)", "", [](T* t, const Args& a) {
        CComBSTR path(u"/config/cams");
        return Result{t->SetConfigRoot(a.As<IConfigRoot>(), path), ""};
    }));
    rows.push_back(R<T>("AttachBackground(null)", "", [](T* t, const Args&) { return Result{t->AttachBackground(nullptr), ""}; }));
    // An empty log marks a row whose call must be refused in the proxy. A null bitmap may cross,
    // as the row above shows, but one that is not null may not.
    rows.push_back(R<T>("", "", [](T* t, const Args&) { return Result{t->AttachBackground(SomeHandle<HBITMAP>()), ""}; }));
    // 0xFF00FF is 255 * 65536 + 255 = 16711935, the decimal form the object logs.
    rows.push_back(R<T>("SetBkColor(16711935)", "", [](T* t, const Args&) { return Result{t->SetBkColor(0xFF00FF), ""}; }));
    rows.push_back(R<T>("SetCustomPropertyHandler(arg)", "", [](T* t, const Args& a) {
        return Result{t->SetCustomPropertyHandler(a.As<ICustomPropertyHandler>()), ""};
    }));
    rows.push_back(R<T>("CanApply()", "", [](T* t, const Args&) { return Result{t->CanApply(), ""}; }));
    rows.push_back(R<T>("Update()", "", [](T* t, const Args&) { return Result{t->Update(), ""}; }));
    rows.push_back(R<T>("GetElement(cams)", "GetElement", [](T* t, const Args&) {
        CComBSTR path(u"cams");
        IUnknown* p = nullptr;
        const HRESULT hr = t->GetElement(path, &p);
        return Result{hr, Take(p)};
    }));
    // A negative value checks that the sign survives.
    rows.push_back(R<T>("ShowNavigation(-1)", "", [](T* t, const Args&) { return Result{t->ShowNavigation(-1), ""}; }));
    rows.push_back(R<T>("GetFocusedItem()", "GetFocusedItem", [](T* t, const Args&) {
        IConfigElement* p = nullptr;
        const HRESULT hr = t->GetFocusedItem(&p);
        return Result{hr, Take(p)};
    }));
    rows.push_back(R<T>("SetFocusOn(arg)", "", [](T* t, const Args& a) { return Result{t->SetFocusOn(a.As<IUnknown>()), ""}; }));
    // IHTMLRendererSink.
    using S = IHTMLRendererSink;
    rows.push_back(R<S>("GetUrl()", "GetUrl-out", [](S* s, const Args&) {
        BSTR url = nullptr;
        const HRESULT hr = s->GetUrl(&url);
        return Result{hr, Take(url)};
    }));
    rows.push_back(R<S>("OnEvent(2,arg)", "", [](S* s, const Args& a) {
        return Result{s->OnEvent(HTMLRendererSinkEvent_OnNavigateComplete, reinterpret_cast<IDispatch*>(a.As<IUnknown>())),
                      ""};
    }));
    rows.push_back(R<S>("GetParentWnd()", "null", [](S* s, const Args&) {
        // Starts as a handle that is not null, so the expected "null" shows that the proxy wrote
        // the out value.
        HWND w = SomeHandle<HWND>();
        const HRESULT hr = s->GetParentWnd(&w);
        return Result{hr, w ? "window" : "null"};
    }));
    rows.push_back(R<S>("SetWindow(null)", "", [](S* s, const Args&) { return Result{s->SetWindow(nullptr), ""}; }));
    rows.push_back(R<S>("", "", [](S* s, const Args&) { return Result{s->SetWindow(SomeHandle<HWND>()), ""}; }));
    // IHTMLRenderer.
    using H = IHTMLRenderer;
    rows.push_back(R<H>("LoadURL(http://127.0.0.1/a.html)", "", [](H* h, const Args&) {
        CComBSTR url(u"http://127.0.0.1/a.html");
        return Result{h->LoadURL(url), ""};
    }));
    rows.push_back(R<H>("LoadHTML(<p>ä</p>)", "", [](H* h, const Args&) {
        CComBSTR html(u"<p>\u00e4</p>");
        return Result{h->LoadHTML(html), ""};
    }));
    // The negative top edge checks that the fields of the rectangle cross as signed values and in
    // order.
    rows.push_back(R<H>("Render(null,1 -2 300 400)", "", [](H* h, const Args&) {
        RECT rc{1, -2, 300, 400};
        return Result{h->Render(nullptr, &rc), ""};
    }));
    // The rectangle is optional: a null pointer must arrive as null and not as an empty rectangle.
    rows.push_back(R<H>("Render(null,null)", "", [](H* h, const Args&) { return Result{h->Render(nullptr, nullptr), ""}; }));
    // The rectangle is valid here, so the refusal can only come from the device context.
    rows.push_back(R<H>("", "", [](H* h, const Args&) {
        RECT rc{};
        return Result{h->Render(SomeHandle<HDC>(), &rc), ""};
    }));
    rows.push_back(R<H>("LoadEx(arg)", "", [](H* h, const Args& a) { return Result{h->LoadEx(a.As<IHTMLRendererSink>()), ""}; }));
    return rows;
}

// Sets up one proxy, channel and stub for each described interface, with a single server object
// behind all the stubs. That object and the argument object write to the same log, so a test can
// read there which calls arrived and with what.
class ConfigProxyStub : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server = new FakeConfigObject("server", m_log);
        m_arg.object = new FakeConfigObject("arg", m_log);
        for (const InterfaceDesc* desc : ConfigurationPSInterfaces()) {
            auto link = std::make_unique<Link>();
            // The object has several interface bases, so the cast names the one whose IUnknown is
            // handed over.
            ASSERT_EQ(CreateTableStub(*desc, static_cast<IConfigElement*>(m_server), &link->stub), S_OK);
            link->channel = std::make_unique<LoopChannel>(link->stub);
            ASSERT_EQ(CreateTableProxy(*desc, &link->outer, &link->proxy, &link->itf), S_OK);
            // Connected only now, when stub and channel exist; the Link owns the channel, so the
            // proxy has to be disconnected before the Link is destroyed.
            ASSERT_EQ(link->proxy->Connect(link->channel.get()), S_OK);
            // Only the unique_ptr moves, so the address of outer that the proxy holds stays good
            // when the vector grows.
            m_links.emplace_back(desc->iid, std::move(link));
        }
    }
    void TearDown() override
    {
        for (auto& [iid, link] : m_links) {
            // The proxy lets go of the channel first. The channels are destroyed with the Links
            // below, and the two objects are released after the stubs that served them.
            link->proxy->Disconnect();
            link->outer.Release();   // the reference CreateProxy counted for itf
            link->proxy->Release();
            link->stub->Release();
        }
        m_links.clear();
        static_cast<IConfigElement*>(m_arg.object)->Release();
        static_cast<IConfigElement*>(m_server)->Release();
    }
    Link& LinkOf(const IID& iid)
    {
        for (auto& [i, link] : m_links)
            if (i == iid)
                return *link;
        // Ends the test with an exception, since returning a reference to nothing is not possible.
        throw std::runtime_error("no table");
    }
    // What the object heard since `before` entries.
    std::string HeardSince(std::size_t before) const
    {
        // Entries are joined with a bar, so a call that arrived twice does not compare equal to
        // the single entry a row expects.
        std::string heard;
        for (std::size_t i = before; i < m_log->size(); ++i)
            heard += (heard.empty() ? "" : " | ") + (*m_log)[i];
        return heard;
    }

    std::shared_ptr<Log> m_log = std::make_shared<Log>();
    FakeConfigObject* m_server = nullptr;
    Args m_arg{nullptr};
    std::vector<std::pair<IID, std::unique_ptr<Link>>> m_links;
};

TEST_F(ConfigProxyStub, EveryMethodRoundTrips)
{
    const std::vector<Row> rows = Rows();
    // Every method of every interface is in the table at least once.
    std::size_t methods = 0;
    for (const InterfaceDesc* desc : ConfigurationPSInterfaces()) {
        // The description lists only the interface's own and inherited configuration methods,
        // while slots also counts the three of IUnknown, so four methods mean seven slots.
        EXPECT_EQ(desc->methods.size() + 3, desc->slots) << GuidToString(desc->iid);
        methods += desc->methods.size();
    }
    // This total counts the descriptions and not the rows: a new method changes it, and its row in
    // Rows() has to be added by hand.
    EXPECT_EQ(methods, 56u);
    EXPECT_EQ(ConfigurationPSInterfaces().size(), 9u);

    for (const Row& row : rows) {
        Link& link = LinkOf(row.iid);
        const std::size_t before = m_log->size();
        // Noted before the call, so that a refused call can be shown to have sent nothing through
        // the channel.
        const int calls = link.channel->m_calls;
        const Result r = row.call(link.itf, m_arg);
        const std::string heard = HeardSince(before);
        SCOPED_TRACE(row.log.empty() ? "a handle that may not cross" : row.log);
        if (row.log.empty()) {   // refused before anything was sent
            EXPECT_EQ(r.hr, E_INVALIDARG);
            EXPECT_EQ(link.channel->m_calls, calls);
            EXPECT_EQ(heard, "");
            continue;
        }
        EXPECT_EQ(r.hr, kFakeResult) << Hex(r.hr);
        EXPECT_EQ(heard, row.log);
        EXPECT_EQ(r.outs, row.outs);
    }
}

// The request of a call, cut at every length, never reaches the object; the reply of a call,
// cut at every length, is refused by the proxy and leaves no out value behind.
TEST_F(ConfigProxyStub, CutRequestsAndRepliesAreBadStubData)
{
    int requests = 0;
    int replies = 0;
    for (const Row& row : Rows()) {
        // These calls are refused in the proxy and send nothing, so there is no request or reply
        // to cut.
        if (row.log.empty())
            continue;
        SCOPED_TRACE(row.log);
        Link& link = LinkOf(row.iid);
        ULONG requestSize = 0;
        ULONG replySize = 0;
        // The first call goes through whole and only measures. m_corrupt sees the request before
        // the stub reads it, and m_reply sees the reply before the proxy does.
        link.channel->m_corrupt = [&](RPCOLEMESSAGE& m) { requestSize = m.cbBuffer; };
        link.channel->m_reply = [&](RPCOLEMESSAGE& m) { replySize = m.cbBuffer; };
        row.call(link.itf, m_arg);
        link.channel->m_reply = nullptr;
        // Tries the lengths from 0 to one byte short of the whole: a request of 8 bytes gives the
        // cuts 0 to 7. A method that sends no bytes gives none.
        for (ULONG cut = 0; cut < requestSize; ++cut) {
            link.channel->m_corrupt = [cut](RPCOLEMESSAGE& m) { m.cbBuffer = cut; };
            const std::size_t before = m_log->size();
            const Result r = row.call(link.itf, m_arg);
            EXPECT_EQ(r.hr, RPC_X_BAD_STUB_DATA) << "request cut to " << cut << " of " << requestSize;
            // An empty log means that the stub reads the whole request before it calls the object,
            // so a bad last argument cannot leave a call half done.
            EXPECT_EQ(HeardSince(before), "");
            ++requests;
        }
        // Requests must pass whole again, or the calls below would fail before there was a reply
        // to cut.
        link.channel->m_corrupt = nullptr;
        for (ULONG cut = 0; cut < replySize; ++cut) {
            link.channel->m_reply = [cut](RPCOLEMESSAGE& m) { m.cbBuffer = cut; };
            const Result r = row.call(link.itf, m_arg);
            EXPECT_EQ(r.hr, RPC_X_BAD_STUB_DATA) << "reply cut to " << cut << " of " << replySize;
            EXPECT_TRUE(r.outs.empty() || r.outs.find("-out") == std::string::npos) << r.outs;
            ++replies;
        }
        link.channel->m_reply = nullptr;
    }
    // Without these two checks the test would also pass if the sizes had been measured as zero and
    // the loops had never run.
    EXPECT_GT(requests, 0);
    EXPECT_GT(replies, 0);
}

// Values that a peer chose and that do not add up.
TEST_F(ConfigProxyStub, CorruptCountsAndHandlesAreBadStubData)
{
    // Overwrites four bytes of a message in place. A failed ASSERT leaves only this lambda, which
    // is enough to skip a write past the end of the buffer.
    auto put = [](RPCOLEMESSAGE& m, std::size_t at, DWORD v) {
        ASSERT_LE(at + 4, m.cbBuffer);
        std::memcpy(static_cast<BYTE*>(m.Buffer) + at, &v, 4);
    };
    // A text longer than the request.
    Link& text = LinkOf(IID_IConfigText);
    // The length of the text stands at offset 4, after the four bytes that tell a null text from a
    // real one. The new value claims far more than the few bytes that follow.
    text.channel->m_corrupt = [&](RPCOLEMESSAGE& m) { put(m, 4, 0x7FFFFFFF); };
    CComBSTR value(u"abc");
    std::size_t before = m_log->size();
    EXPECT_EQ(static_cast<IConfigText*>(text.itf)->SetText(value), RPC_X_BAD_STUB_DATA);
    EXPECT_EQ(HeardSince(before), "");

    // A handle from another process.
    Link& renderer = LinkOf(IIDOf<IHTMLRenderer>());
    // The handle is Render's first argument and so stands at offset 0; the value 1 replaces that
    // of the null handle.
    renderer.channel->m_corrupt = [&](RPCOLEMESSAGE& m) { put(m, 0, 1); };
    before = m_log->size();
    EXPECT_EQ(static_cast<IHTMLRenderer*>(renderer.itf)->Render(nullptr, nullptr), RPC_X_BAD_STUB_DATA);
    EXPECT_EQ(HeardSince(before), "");

    // An enumerator with more entries than its reply holds, and past the limit.
    Link& element = LinkOf(IID_IConfigElement);
    // The reply really holds two entries. 3 is one too many for its bytes, the second value is
    // just past the limit, and the last is the largest a DWORD can hold, where a size computed
    // from the count could overflow.
    for (DWORD count : {DWORD(3), DWORD(kMaxWireEnumItems + 1), DWORD(0xFFFFFFFF)}) {
        element.channel->m_reply = [&](RPCOLEMESSAGE& m) { put(m, 4, count); };
        // Starts as a pointer that is not null, so the check below shows that the proxy cleared
        // it. It must never be called through.
        IEnumUnknown* found = reinterpret_cast<IEnumUnknown*>(&g_handleTarget);
        CComBSTR path(u"*");
        EXPECT_EQ(static_cast<IConfigElement*>(element.itf)->Select(path, &found), RPC_X_BAD_STUB_DATA) << count;
        EXPECT_EQ(found, nullptr);
    }

    // A window the served object hands out cannot cross: the call fails as a whole.
    m_server->m_window = SomeHandle<HWND>();
    Link& sink = LinkOf(IIDOf<IHTMLRendererSink>());
    HWND window = nullptr;
    before = m_log->size();
    // Here the refusal comes after the call: the log shows that the object was reached, and the
    // stub's error takes the place of the object's own result.
    EXPECT_EQ(static_cast<IHTMLRendererSink*>(sink.itf)->GetParentWnd(&window), E_INVALIDARG);
    EXPECT_EQ(HeardSince(before), "GetParentWnd()");
    EXPECT_EQ(window, nullptr);
}

// Calls the marshaling routines for texts directly, without proxy, channel or stub, to check what
// they write and read byte by byte.
TEST(ConfigWire, TextsKeepTheirExactBytes)
{
    const UserMarshalRoutines& bstr = ConfigWireTypes()[kWireBstr];
    // 0 gives an empty text, 1 and 3 are no whole number of 16-bit characters, and 8 is an even
    // length. From two bytes on the source contains a zero byte, so a routine that stopped there
    // would lose the rest.
    for (UINT bytes : {0u, 1u, 3u, 8u}) {
        BSTR in = SysAllocStringByteLen("a\0bcdefg", bytes);
        std::vector<BYTE> buffer(64);
        WireWriter w(buffer.data(), buffer.size());
        ASSERT_EQ(bstr.marshal(w, &in), S_OK);
        // The reader gets only the bytes that were written, not the whole buffer, so reading too
        // far would fail.
        WireReader r({buffer.data(), w.Position()});
        BSTR out = nullptr;
        ASSERT_EQ(bstr.unmarshal(r, &out), S_OK);
        // Holds for length 0 as well: an empty text must not turn into null.
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(SysStringByteLen(out), bytes);
        EXPECT_EQ(std::memcmp(out, in, bytes), 0);
        // Reading must use up exactly what was written, or the argument after a text would be read
        // from the wrong place.
        EXPECT_EQ(r.Left(), 0u);
        bstr.free(&out);
        EXPECT_EQ(out, nullptr);
        SysFreeString(in);
    }
    BSTR none = nullptr;
    std::vector<BYTE> buffer(8);
    WireWriter w(buffer.data(), buffer.size());
    ASSERT_EQ(bstr.marshal(w, &none), S_OK);
    // A null text is four bytes and nothing more: no length or characters follow.
    EXPECT_EQ(w.Position(), 4u);
    WireReader r({buffer.data(), w.Position()});
    // Filled in beforehand to show that unmarshal overwrites the old pointer without looking at
    // it. The copy in stale keeps the text reachable, so that the test can free it.
    BSTR out = SysAllocString(u"stale");
    BSTR stale = out;
    ASSERT_EQ(bstr.unmarshal(r, &out), S_OK);
    EXPECT_EQ(out, nullptr);   // an out value is written, never freed
    SysFreeString(stale);
}

TEST_F(ConfigProxyStub, AsynchronousConfigurationCallsThroughTheCallFactory)
{
    Link& link = LinkOf(IIDOf<IConfiguration>());
    ComPtr<ICallFactory> factory;
    // Asked of the proxy itself, because the outer object of these tests answers every request
    // with E_NOINTERFACE.
    ASSERT_EQ(link.proxy->QueryInterface(IIDOf<ICallFactory>(), reinterpret_cast<void**>(&factory)), S_OK);
    ComPtr<IUnknown> call;
    ASSERT_EQ(factory->CreateCall(IIDOf<AsyncIConfiguration>(), nullptr, IIDOf<AsyncIConfiguration>(), &call), S_OK);
    // The cast changes only the type: CreateCall was asked for AsyncIConfiguration, so the pointer
    // it stored is already that interface.
    auto* async = reinterpret_cast<AsyncIConfiguration*>(call.Get());

    CComBSTR path(u"/cfg");
    // Begin takes the path alone; the two out texts are named only in Finish, which also returns
    // the object's result.
    ASSERT_EQ(async->Begin_GetContent(path), S_OK);
    BSTR content = nullptr;
    BSTR type = nullptr;
    EXPECT_EQ(async->Finish_GetContent(&content, &type), kFakeResult);
    EXPECT_EQ(Take(content) + " " + Take(type), "GetContent-out GetContentType-out");

    // The same call object is used again, which works because the call before it was finished.
    // Both texts have a value this time, and the log line below shows that both arrived.
    content = SysAllocString(u"<doc/>");
    type = SysAllocString(u"text/xml");
    ASSERT_EQ(async->Begin_SetContent(path, &content, &type), S_OK);
    EXPECT_EQ(Narrow(content), "<doc/>");   // in-out texts change only when the reply is read
    EXPECT_EQ(async->Finish_SetContent(&content, &type), kFakeResult);
    EXPECT_EQ(Take(content) + " " + Take(type), "reply-body reply-type");
    EXPECT_EQ(m_log->back(), "SetContent(/cfg,<doc/>,text/xml)");

    // A reply that does not add up leaves the caller's texts as they were.
    content = SysAllocString(u"<doc/>");
    type = nullptr;
    // Set before Begin, so that it is in place whenever the channel delivers the reply. Six bytes
    // are too few for the result and two texts.
    link.channel->m_reply = [](RPCOLEMESSAGE& m) { m.cbBuffer = 6; };
    ASSERT_EQ(async->Begin_SetContent(path, &content, &type), S_OK);
    EXPECT_EQ(async->Finish_SetContent(&content, &type), RPC_X_BAD_STUB_DATA);
    // The caller still owns what it passed in: content is its own text, freed here by Take, and
    // type is still null.
    EXPECT_EQ(Take(content) + " " + Take(type), "<doc/> (null)");
}

}   // namespace configps_roundtrip
