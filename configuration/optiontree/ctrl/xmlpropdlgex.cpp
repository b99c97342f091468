/*
 * Runs the option tree as a modal dialog over a whole document or over a single element, and takes
 * the edits back on Cancel. For a document, ShowDlg saves the XML text first and loads it again
 * when the control answers S_FALSE. For an element, RunModalEdit clones it, wraps the live element
 * in a fake root and passes that to the static ShowDlg. The fake root has no text to save, so
 * RunModalEdit does the roll-back itself with RestoreElement. On a CXmlPropDlgEx object, Init must
 * succeed before ShowDlg, which otherwise answers E_UNEXPECTED.
 */
#include "configuration/optiontree/ctrl/xmlpropdlgex.h"

#include <QPixmap>
#include <QPointer>

#include "configuration/module/classes.h"
#include "configuration/optiontree/dialog/proptreedlg.h"
#include "trace/trace.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"

namespace XmlConfig {

// A refused null leaves the element held before in place, so a fake root cannot be emptied again
// through this method.
HRESULT CFakeConfigRoot::SetConfigElement(IConfigElement* pConfigElement)
{
    if (pConfigElement == nullptr)
        return TRACE_FAILED_CHECK(pConfigElement, E_POINTER);
    if (m_element.Get() != pConfigElement)
        m_element = pConfigElement;
    return S_OK;
}

// Having no element is not an error: the result is S_OK with a null pointer, so callers must test
// the pointer too. A non-null result carries a reference that the caller releases.
STDMETHODIMP CFakeConfigRoot::GetRootElement(IConfigElement** ppConfigElement)
{
    if (ppConfigElement == nullptr)
        return E_POINTER;
    *ppConfigElement = m_element.Get();
    if (*ppConfigElement != nullptr)
        (*ppConfigElement)->AddRef();
    return S_OK;
}

HRESULT CreateFakeConfigRoot(IConfigElement* element, IConfigRoot** root)
{
    if (root == nullptr)
        return E_POINTER;
    *root = nullptr;
    ComObject<CFakeConfigRoot>* object = nullptr;
    HRESULT hr = CreateComObject(&object);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    ComPtr<IConfigRoot> holder;
    // The holder takes over the one reference from here on, so a failure in SetConfigElement
    // releases the object on return. Detach then passes that same reference to the caller.
    holder.Attach(object);
    if (element != nullptr && FAILED(hr = object->SetConfigElement(element)))
        return TRACE_FAILED_HR(hr);
    *root = holder.Detach();
    return S_OK;
}

// --- CXmlPropDlgEx ---------------------------------------------------------------------

HRESULT CXmlPropDlgEx::Init(IConfigRoot* root, HWND parent, HBITMAP bitmap, ICustomPropertyHandler* handler)
{
    m_root = root;
    ComPtr<IControl> control;
    HRESULT hr = CoCreateInstance(CLSID_OptionTreeCtrl, nullptr, CLSCTX_ALL, IIDOf<IControl>(),
                                  reinterpret_cast<void**>(&control));
    // A success code without an object is turned into E_NOINTERFACE, so that Init does not report
    // success with no control behind it.
    if (FAILED(hr) || !control)
        return TRACE_FAILED_HR_AS(hr, FAILED(hr) ? hr : E_NOINTERFACE);
    if (FAILED(hr = control->SetParentWindow(parent)))
        return TRACE_FAILED_HR(hr);
    // Cleared first, so a failed query leaves no control from an earlier Init behind and ShowDlg
    // refuses to run.
    m_spOptionTreeCtrl = nullptr;
    if (FAILED(control->QueryInterface(&m_spOptionTreeCtrl)) || !m_spOptionTreeCtrl)
        return TRACE_FAILED_CHECK(m_spOptionTreeCtrl, E_NOINTERFACE);
    if (bitmap != nullptr && !bitmap->isNull()) {
        const QPixmap copy = bitmap->copy();   // the control keeps its own
        if (FAILED(hr = m_spOptionTreeCtrl->AttachBackground(&copy)))
            return TRACE_FAILED_HR(hr);
    }
    if (handler != nullptr && FAILED(hr = m_spOptionTreeCtrl->SetCustomPropertyHandler(handler)))
        return TRACE_FAILED_HR(hr);
    return S_OK;
}

// Edits reach the document while the dialog is open, so the text must be taken before the control
// is shown. A reload makes new nodes: element pointers fetched before a cancelled call no longer
// belong to the current tree.
HRESULT CXmlPropDlgEx::ShowDlg(IConfigRoot* root, const OLECHAR* path)
{
    if (root == nullptr)
        return TRACE_FAILED_CHECK(pConfigRoot, E_POINTER);
    if (!m_spOptionTreeCtrl)
        return TRACE_FAILED_CHECK(m_spOptionTreeCtrl, E_UNEXPECTED);
    CComBSTR saved;
    // Failure here is accepted. A fake root answers E_NOTIMPL, which skips the reload below and
    // leaves the roll-back to the caller.
    const bool haveText = SUCCEEDED(root->GetXml(&saved));
    CComBSTR pathText(path != nullptr ? path : u"");
    // An absent path is passed on as null, not as an empty string.
    HRESULT hr = m_spOptionTreeCtrl->SetConfigRoot(root, path != nullptr ? pathText.m_str : nullptr);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    ComPtr<IControl> control;
    if (FAILED(hr = m_spOptionTreeCtrl->QueryInterface(&control)) || !control)
        return TRACE_FAILED_HR_AS(hr, FAILED(hr) ? hr : E_NOINTERFACE);
    const HRESULT shown = control->Show(TRUE);
    if (FAILED(shown))
        return TRACE_FAILED_HR(shown);
    // S_OK keeps the edits. If the reload fails, its error replaces S_FALSE, so S_FALSE from a
    // root with text means that the old text is back.
    if (shown == S_FALSE && haveText) {
        if (FAILED(hr = root->LoadXml(saved.m_str)))
            return TRACE_FAILED_HR(hr);
    }
    return shown;
}

HRESULT CXmlPropDlgEx::ShowDlg(IConfigRoot* root, HWND parent, HBITMAP bitmap, ICustomPropertyHandler* handler)
{
    CXmlPropDlgEx dialog;
    // Init needs no root here, because ShowDlg receives it as its own argument.
    HRESULT hr = dialog.Init(nullptr, parent, bitmap, handler);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return dialog.ShowDlg(root, nullptr);
}

// --- the nested modal edit -------------------------------------------------------------

namespace {

// Calls each for the selected nodes in turn and stops at its first failure, which is returned
// unchanged. A selection that finds nothing counts as success, so an element without attributes or
// children restores without error.
template <class F>
HRESULT ForEachSelected(IConfigElement* element, const char16_t* xpath, F&& each)
{
    ComPtr<IEnumUnknown> list;
    HRESULT hr = element->Select(CComBSTR(xpath), &list);
    if (FAILED(hr) || !list)
        return hr == kConfigNotFound ? S_OK : TRACE_FAILED_HR_AS(hr, FAILED(hr) ? hr : E_UNEXPECTED);
    for (;;) {
        ComPtr<IUnknown> node;
        ULONG fetched = 0;
        if (list->Next(1, &node, &fetched) != S_OK || fetched == 0 || !node)
            return S_OK;
        if (FAILED(hr = each(node.Get())))
            return hr;
    }
}

}   // namespace

// Empties copy before cloning, so after a failure the caller does not hold an older snapshot.
HRESULT SnapshotElement(IConfigElement* element, ComPtr<IConfigElement>& copy)
{
    if (element == nullptr)
        return E_POINTER;
    copy = nullptr;
    const HRESULT hr = element->Clone(&copy);
    if (FAILED(hr) || !copy)
        return TRACE_FAILED_HR_AS(hr, FAILED(hr) ? hr : E_UNEXPECTED);
    return S_OK;
}

// Empties the node, then refills it with attributes, text and child elements in that order. A
// failure part way returns at once and leaves the element partly filled.
HRESULT RestoreElement(IConfigElement* element, IConfigElement* copy)
{
    if (element == nullptr || copy == nullptr)
        return E_POINTER;
    // Attributes need a pass of their own, since node() in XPath selects children and not
    // attributes. Both passes are needed to drop whatever was added during the edit.
    HRESULT hr = element->RemoveSelection(CComBSTR(u"@*"));
    if (SUCCEEDED(hr))
        hr = element->RemoveSelection(CComBSTR(u"node()"));
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    hr = ForEachSelected(copy, u"@*", [&](IUnknown* node) {
        ComPtr<IConfigAttribute> from;
        CComBSTR name;
        CComBSTR value;
        if (FAILED(node->QueryInterface(&from)) || !from || FAILED(from->GetName(&name)) ||
            FAILED(from->GetText(&value)))
            return E_UNEXPECTED;
        ComPtr<IConfigAttribute> to;
        HRESULT set = element->CreateAttribute(name.m_str, &to);
        if (SUCCEEDED(set) && to)
            set = to->SetText(value.m_str);
        // A success code without an attribute object also counts as a failure, as its value could
        // not have been written.
        return SUCCEEDED(set) && to ? S_OK : (FAILED(set) ? set : E_UNEXPECTED);
    });
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    CComBSTR text;
    // The text is set before the child elements, which are then appended behind it.
    if (copy->GetText(&text) == S_OK && !text.View().empty() && FAILED(hr = element->SetText(text.m_str)))
        return TRACE_FAILED_HR(hr);
    hr = ForEachSelected(copy, u"*", [&](IUnknown* node) {
        ComPtr<IConfigElement> child;
        if (FAILED(node->QueryInterface(&child)) || !child)
            return E_UNEXPECTED;
        ComPtr<IConfigElement> appended;
        // Appends a clone of the child, so the snapshot keeps its own nodes.
        return element->AppendElementClone(child, &appended);
    });
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return S_OK;
}

HRESULT RunModalEdit(CPropTreeDlg* owner, IConfigElement* element)
{
    if (owner == nullptr || element == nullptr)
        return TRACE_FAILED_CHECK(owner && element, E_POINTER);
    ComPtr<IConfigElement> keep = element;   // a handler may drop its own reference meanwhile
    ComPtr<IConfigElement> before;
    // The dialog works on the live element, so the snapshot has to exist before it opens.
    HRESULT hr = SnapshotElement(keep, before);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    ComPtr<IConfigRoot> fake;
    if (FAILED(hr = CreateFakeConfigRoot(keep, &fake)))
        return TRACE_FAILED_HR(hr);
    // The local pixmap stays alive through the modal call below, which only gets its address.
    const QPixmap background = owner->Grid().GetBackgroundBitmap();
    const HRESULT shown = CXmlPropDlgEx::ShowDlg(fake, owner, background.isNull() ? nullptr : &background,
                                                 owner->CustomPropertyHandler());
    // Restores only on Cancel. A failed restore is returned in place of S_FALSE, so the caller
    // does not take a half-restored element for a clean Cancel.
    if (shown == S_FALSE && FAILED(hr = RestoreElement(keep, before)))
        return TRACE_FAILED_HR(hr);
    if (FAILED(shown))
        return TRACE_FAILED_HR(shown);
    return shown;
}

}   // namespace XmlConfig
