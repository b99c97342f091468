#pragma once
// CJSGlobalFunctionSet: the functions rule scripts call as globals ("jsgfs", added with
// global members): SelectOne, SelectAll, IsOnApply and SetValue, all working on the
// element whose rule is being evaluated (set by ReInit before each evaluation).
//
// Used on the thread that evaluates the rules; no lock of its own. Reference counted as
// usual: the script site holds a reference while the item is added.

#include <string>
#include <string_view>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "configuration/optiontree/dispdynimpl.h"

struct IXMLDOMNode;
struct IConfigElement;

namespace ScriptSite {
class CScriptSite;
}

namespace OptionTree {

struct IJSGlobalFunctionSet : IDispatch {};
PTZ_DECLARE_IID(IJSGlobalFunctionSet, "{5B0C7C61-3E51-4B8A-9E55-0E7B2A1D4C10}");

class CJSGlobalFunctionSet : public ComObjectRoot, public IDispDynImpl<CJSGlobalFunctionSet, IJSGlobalFunctionSet> {
public:
    BEGIN_COM_MAP(CJSGlobalFunctionSet)
        COM_INTERFACE_ENTRY(IJSGlobalFunctionSet)
        COM_INTERFACE_ENTRY2(IDispatch, IJSGlobalFunctionSet)
    END_COM_MAP()
    DECLARE_NOT_AGGREGATABLE(CJSGlobalFunctionSet)

    BEGIN_DISP_MAP(CJSGlobalFunctionSet, IJSGlobalFunctionSet, u"Rule functions", true)
        DISP_METHOD(u"SelectOne", 1, SelectOne, kDispDispatch, kDispBstr)
        DISP_METHOD(u"SelectAll", 2, SelectAll, kDispDispatch, kDispBstr)
        DISP_METHOD(u"IsOnApply", 3, IsOnApply, kDispBool)
        DISP_METHOD(u"SetValue", 4, SetValue, kDispBool, kDispBstr, kDispBstr)
    END_DISP_MAP()

    // Stores the flag and the path, and takes the element's node when the element differs
    // from the one held (null, or an object without a node, leaves none). True when a node
    // is held.
    bool ReInit(std::u16string_view path, IUnknown* element, int onApply);

    // The selection from the current node, with every "current()" in the path replaced by
    // the current element's path; null when nothing is found, the path is malformed or no
    // node is held.
    HRESULT SelectOne(BSTR xpath, IDispatch** result);
    // The node list (empty when nothing matches); null as above.
    HRESULT SelectAll(BSTR xpath, IDispatch** result);
    // VARIANT_TRUE while restrictions are tested by the apply check.
    HRESULT IsOnApply(VARIANT_BOOL* result);
    // Writes a value into every node the target path selects (none: still true). The value
    // is the text of the node that value selects as a path from the current node, or value
    // itself when it selects nothing or is no path. VARIANT_FALSE (traced) on a failed
    // target selection or write, and without a current node; nodes written before a
    // failure keep their text. "current()" is not replaced here.
    HRESULT SetValue(BSTR target, BSTR value, VARIANT_BOOL* result);

private:
    std::u16string ReplaceCurrent(BSTR xpath) const;

    std::u16string m_path;
    ComPtr<IUnknown> m_element;   // identity of the element the node came from
    ComPtr<IXMLDOMNode> m_node;
    int m_onApply = 0;
};

// Creates the function set and adds it to the site as "jsgfs" with global members. The
// first failing step is traced and returned.
[[nodiscard]] HRESULT InitializeRuleScripts(ScriptSite::CScriptSite& site, ComPtr<CJSGlobalFunctionSet>& functions);

// Evaluates one rule for an element: its absolute path (none: E_UNEXPECTED, traced), ReInit
// (no node: E_UNEXPECTED, traced), then the script; a failed evaluation is traced and
// returned. result (may be null) receives the value of the script's last expression.
[[nodiscard]] HRESULT EvalScript(ScriptSite::CScriptSite& site, CJSGlobalFunctionSet& functions,
                                 std::u16string_view script, IConfigElement* element, VARIANT* result, bool onApply);

}   // namespace OptionTree
