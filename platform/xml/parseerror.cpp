/*
 * Holds the details of one load result and serves them through IXMLDOMParseError. CreateParseError
 * makes the object and fills it once through Set, which copies the failure and the url, so a later
 * load does not change an error already handed out. The getters share two helpers, one for numbers
 * and one for strings, which also check the out pointer.
 */
#include "platform/xml/parseerror.h"

#include "platform/com/comobject.h"
#include "platform/xml/xmltext.h"

namespace xmldom {
namespace {

class ParseErrorObject : public ComObjectRoot, public IXMLDOMParseError {
public:
    BEGIN_COM_MAP(ParseErrorObject)
        COM_INTERFACE_ENTRY(IXMLDOMParseError)
    END_COM_MAP()
    DECLARE_NOT_AGGREGATABLE(ParseErrorObject)

    void Set(const ParseFailure& failure, const std::string& url)
    {
        m_failure = failure;
        m_url = url;
    }

    STDMETHODIMP get_errorCode(LONG* code) override { return Number(m_failure.errorCode, code); }
    STDMETHODIMP get_url(BSTR* url) override { return Text(m_url, url); }
    STDMETHODIMP get_reason(BSTR* reason) override { return Text(m_failure.reason, reason); }
    STDMETHODIMP get_srcText(BSTR* text) override { return Text(m_failure.srcText, text); }
    STDMETHODIMP get_line(LONG* line) override { return Number(m_failure.line, line); }
    STDMETHODIMP get_linepos(LONG* position) override { return Number(m_failure.linepos, position); }

private:
    static HRESULT Number(LONG value, LONG* out)
    {
        if (!out)
            return E_POINTER;
        *out = value;
        return S_OK;
    }
    static HRESULT Text(const std::string& value, BSTR* out)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // No C++ exception may leave a COM method, so anything thrown while the string is made
        // becomes E_OUTOFMEMORY, with *out already null.
        try {
            return NewBstr(value, out);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }

    ParseFailure m_failure;
    std::string m_url;
};

}   // namespace

// The out pointer must not be null, since it is written without a check; on failure it stays null.
HRESULT CreateParseError(const ParseFailure& failure, const std::string& url, IXMLDOMParseError** out)
{
    *out = nullptr;
    ComObject<ParseErrorObject>* object = nullptr;
    HRESULT hr = CreateComObject(&object);
    if (FAILED(hr))
        return hr;
    object->Set(failure, url);
    *out = object;   // Create's reference
    return S_OK;
}

}   // namespace xmldom
