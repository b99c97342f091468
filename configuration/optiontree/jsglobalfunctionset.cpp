/*
 * Lets rule scripts read and change the configuration document from the element whose rule is
 * running. InitializeRuleScripts publishes the function set on a script site; EvalScript then
 * points it at an element through ReInit and runs the script, whose calls come back into the
 * selection and write methods. These share the node, path and apply flag of the last ReInit, so
 * one set serves one element at a time. Failed selections and writes reach the script as null or
 * false with S_OK, not as script errors.
 */
#include "configuration/optiontree/jsglobalfunctionset.h"

#include "configuration/configinterfaces.h"
#include "configuration/optiontree/scriptsite.h"
#include "configuration/optiontree/xmldispatch.h"
#include "trace/trace.h"
#include "configuration/xmlconfigtext.h"
#include "platform/com/bstr.h"
#include "platform/xml/xmldom.h"

namespace OptionTree {

bool CJSGlobalFunctionSet::ReInit(std::u16string_view path, IUnknown* element, int onApply)
{
    m_onApply = onApply;
    m_path.assign(path);
    // Path and flag are refreshed on every call, the node only for another element. The held
    // reference keeps the old element alive, so its address cannot return as a different one. An
    // element that gave no node is not asked again while it stays current.
    if (element != m_element.Get()) {
        m_node = nullptr;
        m_element = element;
        if (element) {
            ComPtr<IXMLDOMNode> node;
            if (SUCCEEDED(element->QueryInterface(&node)))
                m_node = node;
        }
    }
    return static_cast<bool>(m_node);
}

std::u16string CJSGlobalFunctionSet::ReplaceCurrent(BSTR xpath) const
{
    static constexpr std::u16string_view kCurrent = u"current()";
    std::u16string text(BstrView(xpath));
    // The search resumes behind the inserted path, so inserted text is never expanded again. With
    // the path "/config/cams", "current()/cam" becomes "/config/cams/cam".
    for (std::size_t at = text.find(kCurrent); at != std::u16string::npos;
         at = text.find(kCurrent, at + m_path.size()))
        text.replace(at, kCurrent.size(), m_path);
    return text;
}

HRESULT CJSGlobalFunctionSet::SelectOne(BSTR xpath, IDispatch** result)
{
    *result = nullptr;
    if (!m_node)
        return S_OK;
    CComBSTR query(ReplaceCurrent(xpath));
    ComPtr<IXMLDOMNode> found;
    if (FAILED(m_node->selectSingleNode(query, &found)) || !found)
        return S_OK;
    return CreateNodeDispatch(found.Get(), result);
}

HRESULT CJSGlobalFunctionSet::SelectAll(BSTR xpath, IDispatch** result)
{
    *result = nullptr;
    if (!m_node)
        return S_OK;
    CComBSTR query(ReplaceCurrent(xpath));
    ComPtr<IXMLDOMNodeList> found;
    if (FAILED(m_node->selectNodes(query, &found)) || !found)
        return S_OK;
    return CreateNodeListDispatch(found.Get(), result);
}

HRESULT CJSGlobalFunctionSet::IsOnApply(VARIANT_BOOL* result)
{
    *result = m_onApply ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CJSGlobalFunctionSet::SetValue(BSTR target, BSTR value, VARIANT_BOOL* result)
{
    *result = VARIANT_FALSE;
    if (!m_node)
        return S_OK;
    CComBSTR text;
    ComPtr<IXMLDOMNode> source;
    // The text is fetched before the first write, so a source that is also a target cannot change
    // the value halfway. With a child speed of 5, the value "speed" writes "5"; without that child
    // it writes the word itself.
    if (SUCCEEDED(m_node->selectSingleNode(value, &source)) && source) {
        const HRESULT hr = source->get_text(&text);
        if (FAILED(hr)) {
            (void)TRACE_FAILED_HR(hr);
            return S_OK;
        }
    } else {
        text = CComBSTR(BstrView(value));
    }
    ComPtr<IXMLDOMNodeList> list;
    HRESULT hr = m_node->selectNodes(target, &list);
    if (FAILED(hr) || !list) {
        (void)TRACE_FAILED_CHECK(SUCCEEDED(_ARE(hr)) && spXMLDOMNodeList, E_FAIL);
        return S_OK;
    }
    LONG length = 0;
    hr = list->get_length(&length);
    if (FAILED(hr)) {
        (void)TRACE_FAILED_HR(hr);
        return S_OK;
    }
    for (LONG i = 0; i < length; ++i) {
        ComPtr<IXMLDOMNode> node;
        hr = list->get_item(i, &node);
        if (FAILED(hr) || !node) {
            (void)TRACE_FAILED_CHECK(SUCCEEDED(_ARE(hr)) && spXMLDOMNode, E_FAIL);
            return S_OK;
        }
        hr = node->put_text(text);
        if (FAILED(hr)) {
            (void)TRACE_FAILED_HR(hr);
            return S_OK;
        }
    }
    *result = VARIANT_TRUE;
    return S_OK;
}

HRESULT InitializeRuleScripts(ScriptSite::CScriptSite& site, ComPtr<CJSGlobalFunctionSet>& functions)
{
    functions = nullptr;
    ComObject<CJSGlobalFunctionSet>* created = nullptr;
    HRESULT hr = CreateComObject(&created);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    functions.Attach(created);
    // When this fails, functions still holds the new object, so callers must go by the result.
    hr = site.AddItem("jsgfs", static_cast<IJSGlobalFunctionSet*>(functions.Get()), true);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return S_OK;
}

HRESULT EvalScript(ScriptSite::CScriptSite& site, CJSGlobalFunctionSet& functions, std::u16string_view script,
                   IConfigElement* element, VARIANT* result, bool onApply)
{
    CComBSTR szPath;
    // Attach takes over the returned string, which is then freed on every way out; ReInit keeps
    // its own copy of the path.
    szPath.Attach(XmlConfig::GetElementPath(element));
    if (szPath.Length() == 0)
        return TRACE_FAILED_CHECK(szPath.Length(), E_UNEXPECTED);
    const bool bRes = functions.ReInit(BstrView(szPath), element, onApply ? 1 : 0);
    if (!bRes)
        return TRACE_FAILED_CHECK(bRes, E_UNEXPECTED);
    const HRESULT hr = site.Evaluate(script, result);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return S_OK;
}

}   // namespace OptionTree
