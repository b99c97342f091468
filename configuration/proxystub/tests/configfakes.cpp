/*
 * Implements seven interfaces in one object that records each call as a line of text and answers
 * with a fixed result. Methods log their in arguments first and then fill their outputs, so the
 * log shows what arrived and the outputs show what was sent back. Objects handed out share the log
 * of their maker, which puts calls made through them into the same sequence. Interface arguments
 * are logged by a tag, found by asking the object for a private interface that only this class
 * answers.
 */
#include "configuration/proxystub/tests/configfakes.h"

#include <cstdio>

#include "platform/base/textconv.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/marshal.h"
#include "platform/com/streams.h"

namespace cfgps_testing {

// An empty text gives an empty string, so it can be told from null in the log.
std::string Narrow(BSTR s)
{
    return s ? Utf16ToUtf8(BstrView(s)) : std::string("(null)");
}

std::string FakeConfigObject::TagOf(IUnknown* p)
{
    if (!p)
        return "null";
    // For kIidFake, QueryInterface hands out the object itself and not an interface, so the cast
    // is right only for an object of this class in this process.
    FakeConfigObject* fake = nullptr;
    if (FAILED(p->QueryInterface(kIidFake, reinterpret_cast<void**>(&fake))) || !fake)
        return "?";
    // Copied before Release, which could destroy the object that holds the tag.
    std::string tag = fake->m_tag;
    fake->Release();
    return tag;
}

STDMETHODIMP FakeConfigObject::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // The class inherits IUnknown through each of its seven bases, so a cast has to name one.
    // Using the IConfigElement base for every IUnknown request also gives the object one identity,
    // which COM requires.
    if (riid == IID_IUnknown || riid == IID_IConfigText || riid == IID_IConfigAttribute ||
        riid == IID_IConfigElement || riid == IID_IPropertyBag2 || riid == IIDOf<IDispatch>())
        *ppv = static_cast<IConfigElement*>(this);   // the bag and the dispatch stand-ins are never called
    else if (riid == IID_IConfigRoot)
        *ppv = static_cast<IConfigRoot*>(this);
    else if (riid == IIDOf<NSServerSearch::IConfiguration>())
        *ppv = static_cast<NSServerSearch::IConfiguration*>(this);
    else if (riid == IIDOf<ICustomPropertyHandler>())
        *ppv = static_cast<ICustomPropertyHandler*>(this);
    else if (riid == IIDOf<IOptionTreeCtrl>())
        *ppv = static_cast<IOptionTreeCtrl*>(this);
    else if (riid == IIDOf<IHTMLRendererSink>())
        *ppv = static_cast<IHTMLRendererSink*>(this);
    else if (riid == IIDOf<IHTMLRenderer>())
        *ppv = static_cast<IHTMLRenderer*>(this);
    else if (riid == kIidFake)
        *ppv = this;
    else
        return E_NOINTERFACE;
    // Reached by the successful branches only; an unknown IID has returned already, with *ppv
    // null.
    AddRef();
    return S_OK;
}

// kFakeResult has its top bit clear, so it counts as success, yet it differs from S_OK and a
// caller can check that exactly this code came back.
HRESULT FakeConfigObject::Note(std::string line)
{
    m_log->push_back(std::move(line));
    return kFakeResult;
}

// The new object starts with a count of one, and that reference belongs to the caller.
FakeConfigObject* FakeConfigObject::Child(const char* tag)
{
    return new FakeConfigObject(tag, m_log);
}

// The cast moves the pointer to the Itf part of the child. The child's first reference goes to the
// caller, so there is no AddRef here. Nothing is logged; the calling method does that itself.
template <class Itf>
HRESULT FakeConfigObject::Out(const char* tag, Itf** out)
{
    FakeConfigObject* child = Child(tag);
    *out = static_cast<Itf*>(child);
    return kFakeResult;
}

// Builds the text from the method's name, so GetName yields "GetName-out". The caller frees it.
HRESULT FakeConfigObject::Text(const char* method, BSTR* out)
{
    *out = SysAllocStringUtf8(std::string(method) + "-out");
    return kFakeResult;
}

// Methods without outputs return the result of Note directly. The others drop it, because Text and
// Out answer with the same code.
STDMETHODIMP FakeConfigObject::SetText(BSTR a) { return Note("SetText(" + Narrow(a) + ")"); }
STDMETHODIMP FakeConfigObject::GetText(BSTR* a) { Note("GetText()"); return Text("GetText", a); }
STDMETHODIMP FakeConfigObject::GetName(BSTR* a) { Note("GetName()"); return Text("GetName", a); }
STDMETHODIMP FakeConfigObject::CompareRef(IUnknown* a) { return Note("CompareRef(" + TagOf(a) + ")"); }
STDMETHODIMP FakeConfigObject::GetXml(BSTR* a) { Note("GetXml()"); return Text("GetXml", a); }

STDMETHODIMP FakeConfigObject::Select(BSTR a, IEnumUnknown** out)
{
    Note("Select(" + Narrow(a) + ")");
    // Raw pointers, each owning the reference it was created with until the loop below releases
    // it.
    std::vector<IUnknown*> items;
    for (const char* tag : {"e0", "e1", "e2"})
        items.push_back(static_cast<IConfigElement*>(Child(tag)));
    const HRESULT hr = CreateEnumUnknown(items, out);
    // Runs whether or not the enumerator was created, so the enumerator has to hold references of
    // its own.
    for (IUnknown* item : items)
        item->Release();
    // Has to come before the Skip, which needs an enumerator. After it, a reader starting at the
    // current position gets e1 and e2; e0 turns up only if the position was lost or reset.
    if (FAILED(hr))
        return hr;
    (*out)->Skip(1);
    return kFakeResult;
}

// Does not go through Out: with an IUnknown out parameter its cast would be ambiguous among the
// seven bases.
STDMETHODIMP FakeConfigObject::SelectSingle(BSTR a, IUnknown** out)
{
    Note("SelectSingle(" + Narrow(a) + ")");
    *out = static_cast<IConfigElement*>(Child("SelectSingle"));
    return kFakeResult;
}

STDMETHODIMP FakeConfigObject::GetAttribute(BSTR a, IConfigAttribute** out)
{
    Note("GetAttribute(" + Narrow(a) + ")");
    return Out("GetAttribute", out);
}

STDMETHODIMP FakeConfigObject::CreateAttribute(BSTR a, IConfigAttribute** out)
{
    Note("CreateAttribute(" + Narrow(a) + ")");
    return Out("CreateAttribute", out);
}

STDMETHODIMP FakeConfigObject::CreateElement(BSTR a, IConfigElement** out)
{
    Note("CreateElement(" + Narrow(a) + ")");
    return Out("CreateElement", out);
}

STDMETHODIMP FakeConfigObject::AppendElementClone(IConfigElement* a, IConfigElement** out)
{
    Note("AppendElementClone(" + TagOf(a) + ")");
    return Out("AppendElementClone", out);
}

STDMETHODIMP FakeConfigObject::Clone(IConfigElement** out)
{
    Note("Clone()");
    return Out("Clone", out);
}

// A null out is a valid form of this call. The log names which form arrived, and Out is skipped
// because it would write through the null pointer.
STDMETHODIMP FakeConfigObject::TransformToObject(IConfigElement* a, IConfigRoot** out)
{
    Note("TransformToObject(" + TagOf(a) + "," + (out ? "result" : "own document") + ")");
    return out ? Out("TransformToObject", out) : kFakeResult;
}

STDMETHODIMP FakeConfigObject::Transform(IConfigElement* a, BSTR* out, BSTR mode, IPropertyBag2* p, IPropertyBag2* o)
{
    // The log order is stylesheet, mode, parameters, objects, which leaves out the result
    // parameter. The bags are reinterpreted as IUnknown, which works because every COM interface
    // begins with the IUnknown methods.
    Note("Transform(" + TagOf(a) + "," + Narrow(mode) + "," + TagOf(reinterpret_cast<IUnknown*>(p)) + "," +
         TagOf(reinterpret_cast<IUnknown*>(o)) + ")");
    return Text("Transform", out);
}

STDMETHODIMP FakeConfigObject::RemoveSelection(BSTR a) { return Note("RemoveSelection(" + Narrow(a) + ")"); }
STDMETHODIMP FakeConfigObject::Remove() { return Note("Remove()"); }
STDMETHODIMP FakeConfigObject::ValueOf(BSTR a, BSTR* out)
{
    Note("ValueOf(" + Narrow(a) + ")");
    return Text("ValueOf", out);
}
STDMETHODIMP FakeConfigObject::GetParent(IConfigElement** out)
{
    Note("GetParent()");
    return Out("GetParent", out);
}
STDMETHODIMP FakeConfigObject::GetConfigRoot(IConfigRoot** out)
{
    Note("GetConfigRoot()");
    return Out("GetConfigRoot", out);
}

STDMETHODIMP FakeConfigObject::Load(BSTR a, IStream* stream)
{
    std::string content = "null";
    if (stream) {
        std::vector<BYTE> bytes;
        BYTE chunk[256];
        ULONG got = 0;
        // Reads from the stream's current position until a read fails or brings nothing. A
        // 600-byte stream arrives as 256, 256 and 88 bytes, then 0 ends the loop.
        while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &got)) && got > 0)
            bytes.insert(bytes.end(), chunk, chunk + got);
        // The quotes keep an empty stream, logged as '', apart from a null one, logged as null.
        content = "'" + std::string(bytes.begin(), bytes.end()) + "'";
    }
    return Note("Load(" + Narrow(a) + "," + content + ")");
}

STDMETHODIMP FakeConfigObject::Save(BSTR a, IStream* stream)
{
    if (stream) {
        static const char kSaved[] = "<saved/>";
        ULONG written = 0;
        // One less than the array size, so the terminating zero stays out of the stream and 8
        // bytes are written.
        stream->Write(kSaved, sizeof kSaved - 1, &written);
    }
    return Note("Save(" + Narrow(a) + "," + (stream ? "stream" : "null") + ")");
}

STDMETHODIMP FakeConfigObject::LoadXml(BSTR a) { return Note("LoadXml(" + Narrow(a) + ")"); }
STDMETHODIMP FakeConfigObject::GetRootElement(IConfigElement** out)
{
    Note("GetRootElement()");
    return Out("GetRootElement", out);
}
STDMETHODIMP FakeConfigObject::AppendSelectionNamespace(BSTR a, BSTR b)
{
    return Note("AppendSelectionNamespace(" + Narrow(a) + "," + Narrow(b) + ")");
}
// The type is 7 whatever object is passed; only the log depends on the argument.
STDMETHODIMP FakeConfigObject::GetType(IUnknown* a, DWORD* type)
{
    *type = 7;
    return Note("GetType(" + TagOf(a) + ")");
}
STDMETHODIMP FakeConfigObject::GetProcessingInstruction(BSTR a, BSTR b, BSTR* out)
{
    Note("GetProcessingInstruction(" + Narrow(a) + "," + Narrow(b) + ")");
    return Text("GetProcessingInstruction", out);
}
STDMETHODIMP FakeConfigObject::SetProcessingInstruction(BSTR a, BSTR b, BSTR c)
{
    return Note("SetProcessingInstruction(" + Narrow(a) + "," + Narrow(b) + "," + Narrow(c) + ")");
}

// The two outputs get different texts, "GetContent-out" and "GetContentType-out", so swapped
// results would show.
STDMETHODIMP FakeConfigObject::GetContent(BSTR a, BSTR* content, BSTR* type)
{
    Note("GetContent(" + Narrow(a) + ")");
    Text("GetContent", content);
    return Text("GetContentType", type);
}

STDMETHODIMP FakeConfigObject::SetContent(BSTR a, BSTR* content, BSTR* type)
{
    // Logged before the texts are freed below. Both pointers must be valid, but the texts behind
    // them may be null: Narrow handles that and SysFreeString ignores it.
    Note("SetContent(" + Narrow(a) + "," + Narrow(*content) + "," + Narrow(*type) + ")");
    SysFreeString(*content);
    *content = SysAllocString(u"reply-body");
    SysFreeString(*type);
    *type = SysAllocString(u"reply-type");
    return kFakeResult;
}

STDMETHODIMP FakeConfigObject::EditProperty(IConfigElement* a) { return Note("EditProperty(" + TagOf(a) + ")"); }
STDMETHODIMP FakeConfigObject::OnChange(IConfigElement* a) { return Note("OnChange(" + TagOf(a) + ")"); }

STDMETHODIMP FakeConfigObject::SetConfigRoot(IConfigRoot* a, BSTR b)
{
    return Note("SetConfigRoot(" + TagOf(a) + "," + Narrow(b) + ")");
}
// Logs only whether a handle came, not its value, so the line does not vary from run to run.
STDMETHODIMP FakeConfigObject::AttachBackground(HBITMAP a)
{
    return Note(std::string("AttachBackground(") + (a ? "bitmap" : "null") + ")");
}
STDMETHODIMP FakeConfigObject::SetBkColor(ULONG a) { return Note("SetBkColor(" + std::to_string(a) + ")"); }
STDMETHODIMP FakeConfigObject::SetCustomPropertyHandler(ICustomPropertyHandler* a)
{
    return Note("SetCustomPropertyHandler(" + TagOf(a) + ")");
}
STDMETHODIMP FakeConfigObject::CanApply() { return Note("CanApply()"); }
STDMETHODIMP FakeConfigObject::Update() { return Note("Update()"); }
// Casts by way of IConfigElement for the same reason as SelectSingle.
STDMETHODIMP FakeConfigObject::GetElement(BSTR a, IUnknown** out)
{
    Note("GetElement(" + Narrow(a) + ")");
    *out = static_cast<IConfigElement*>(Child("GetElement"));
    return kFakeResult;
}
STDMETHODIMP FakeConfigObject::ShowNavigation(LONG a) { return Note("ShowNavigation(" + std::to_string(a) + ")"); }
STDMETHODIMP FakeConfigObject::GetFocusedItem(IConfigElement** out)
{
    Note("GetFocusedItem()");
    return Out("GetFocusedItem", out);
}
STDMETHODIMP FakeConfigObject::SetFocusOn(IUnknown* a) { return Note("SetFocusOn(" + TagOf(a) + ")"); }

STDMETHODIMP FakeConfigObject::GetUrl(BSTR* out)
{
    Note("GetUrl()");
    return Text("GetUrl", out);
}
// The event is logged as its number, and the object is reinterpreted as IUnknown in the way
// Transform treats its bags.
STDMETHODIMP FakeConfigObject::OnEvent(HTMLRendererSinkEnum event, IDispatch* object)
{
    return Note("OnEvent(" + std::to_string(LONG(event)) + "," + TagOf(reinterpret_cast<IUnknown*>(object)) + ")");
}
// The window handed out does not appear in the log, so a test has to compare the output itself.
STDMETHODIMP FakeConfigObject::GetParentWnd(HWND* out)
{
    *out = m_window;
    return Note("GetParentWnd()");
}
STDMETHODIMP FakeConfigObject::SetWindow(HWND a) { return Note(std::string("SetWindow(") + (a ? "window" : "null") + ")"); }

STDMETHODIMP FakeConfigObject::LoadURL(BSTR a) { return Note("LoadURL(" + Narrow(a) + ")"); }
STDMETHODIMP FakeConfigObject::LoadHTML(BSTR a) { return Note("LoadHTML(" + Narrow(a) + ")"); }
STDMETHODIMP FakeConfigObject::Render(HDC a, RECT* rc)
{
    // Stays "null" without a rectangle. Four 32-bit numbers take at most 44 characters plus three
    // spaces, so they fit; a rectangle of 1, 2, 30, 40 without a painter logs as "Render(null,1 2
    // 30 40)".
    char text[96] = "null";
    if (rc)
        std::snprintf(text, sizeof text, "%d %d %d %d", int(rc->left), int(rc->top), int(rc->right), int(rc->bottom));
    return Note(std::string("Render(") + (a ? "painter" : "null") + "," + text + ")");
}
STDMETHODIMP FakeConfigObject::LoadEx(IHTMLRendererSink* a) { return Note("LoadEx(" + TagOf(a) + ")"); }

}   // namespace cfgps_testing
