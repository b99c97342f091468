// Loading and saving of DocumentObject, and its parse-error object.

#include "platform/xml/docobject.h"

#include "platform/base/errortext.h"
#include "platform/com/objidl.h"
#include "platform/xml/parseerror.h"
#include "platform/xml/xmlfiles.h"
#include "platform/xml/xmlparse.h"
#include "platform/xml/xmlruntime.h"
#include "platform/xml/xmltext.h"
#include "platform/xml/xmlwrite.h"

namespace xmldom {
namespace {

// Gives the variant's own pointer without adding a reference, so it is good only while the variant
// is. Null for other types, by-reference variants included, and for an object variant holding
// null; load and save turn that into E_INVALIDARG.
IUnknown* ObjectOf(const VARIANT& value)
{
    if (value.vt == VT_UNKNOWN)
        return value.punkVal;
    if (value.vt == VT_DISPATCH)
        return reinterpret_cast<IUnknown*>(value.pdispVal);
    return nullptr;
}

// Strips the line ends that system messages carry, so the reason is one clean line of text, and
// falls back to a fixed sentence when nothing is left.
std::string ReasonFor(HRESULT hr)
{
    std::string text = SystemErrorTextUtf8(DWORD(hr));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text.empty() ? std::string("The source cannot be read.") : text;
}

// Reads a stream from its position to its end.
HRESULT ReadStream(ISequentialStream* stream, std::string& bytes)
{
    char buffer[65536];
    for (;;) {
        ULONG got = 0;
        HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
        if (FAILED(hr))
            return hr;
        bytes.append(buffer, got);
        // Only an empty read ends the loop, as a stream may give less than asked before its end:
        // reads of 65536, 10 and 0 bytes yield 65546.
        if (got == 0)
            return S_OK;
    }
}

}   // namespace

// Shared last step of load and loadXML. It takes ownership of parsed, which is null when reading
// or parsing failed; hr is what the caller gets in that case.
HRESULT DocumentObject::Loaded(HRESULT hr, xmlDocPtr parsed, const ParseFailure& failure, const std::string& url,
                               VARIANT_BOOL* isSuccessful)
{
    return Locked([&] {
        ErrorScope quiet;
        ComPtr<IXMLDOMParseError> error;
        // Created before the document is touched: if it fails, the new tree is freed and the old
        // content, address and error object all stay. A successful parse gets an empty failure,
        // whatever the parser noted on the way.
        HRESULT made = CreateParseError(parsed ? ParseFailure{} : failure, url, &error);
        if (FAILED(made)) {
            if (parsed)
                xmlFreeDoc(parsed);
            return made;
        }
        m_parseError = error;
        // A failed load does not keep the previous document: content and address are cleared, and
        // the reason is left in the parse error.
        if (!parsed) {
            ClearContent();
            m_url.clear();
            return hr;
        }
        ReplaceContent(parsed, url);
        if (isSuccessful)
            *isSuccessful = VARIANT_TRUE;
        return S_OK;
    });
}

STDMETHODIMP DocumentObject::load(VARIANT source, VARIANT_BOOL* isSuccessful)
{
    if (isSuccessful)
        *isSuccessful = VARIANT_FALSE;
    try {
        bool preserve = false;
        // The lock is held just to copy the setting, and again in Loaded to install the result.
        // Reading and parsing run between the two without it, so a slow source does not hold up
        // other users of the document, and a setting changed meanwhile counts from the next load.
        HRESULT hr = Locked([&] {
            preserve = m_preserveWhiteSpace;
            return S_OK;
        });
        if (FAILED(hr))
            return hr;
        std::string bytes;
        std::string url;
        ParseFailure failure;
        bool readable = true;
        if (source.vt == VT_BSTR) {
            url = BstrToUtf8(source.bstrVal);
            std::string path;
            if (!url.empty() && !LocalPathOfUri(url, path)) {
                // An unreadable source is recorded here instead of returned, so that it reaches
                // Loaded and the caller finds it in the parse error along with S_FALSE. The
                // E_INVALIDARG returns below skip Loaded and leave the current document in place.
                failure.errorCode = XMLDOM_E_NETWORK_REFUSED;
                failure.reason = "Only local files are loaded.";
                readable = false;
            } else if (HRESULT read = ReadWholeFile(path, bytes); FAILED(read)) {
                failure.errorCode = read;
                failure.reason = ReasonFor(read);
                readable = false;
            }
        } else if (IUnknown* object = ObjectOf(source)) {
            ComPtr<ISequentialStream> stream;
            if (FAILED(object->QueryInterface(IIDOf<ISequentialStream>(), reinterpret_cast<void**>(&stream))))
                return E_INVALIDARG;
            if (HRESULT read = ReadStream(stream, bytes); FAILED(read)) {
                failure.errorCode = read;
                failure.reason = ReasonFor(read);
                readable = false;
            }
        } else {
            return E_INVALIDARG;
        }
        xmlDocPtr parsed = readable ? ParseForLoad(bytes, url, false, preserve, failure) : nullptr;
        return Loaded(S_FALSE, parsed, failure, url, isSuccessful);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

STDMETHODIMP DocumentObject::loadXML(BSTR xml, VARIANT_BOOL* isSuccessful)
{
    if (isSuccessful)
        *isSuccessful = VARIANT_FALSE;
    try {
        bool preserve = false;
        HRESULT hr = Locked([&] {
            preserve = m_preserveWhiteSpace;
            return S_OK;
        });
        if (FAILED(hr))
            return hr;
        ParseFailure failure;
        xmlDocPtr parsed = ParseForLoad(BstrToUtf8(xml), std::string(), true, preserve, failure);
        // Text has no address, so the document's address becomes empty, also after an earlier load
        // from a file.
        return Loaded(S_FALSE, parsed, failure, std::string(), isSuccessful);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

STDMETHODIMP DocumentObject::save(VARIANT destination)
{
    try {
        if (destination.vt == VT_BSTR) {
            std::string path;
            // A destination that is not a local path is refused before any file is written.
            if (!LocalPathOfUri(BstrToUtf8(destination.bstrVal), path))
                return E_ACCESSDENIED;
            return WriteFileAtomically(path, [&](const ByteSink& sink) {
                // The lock is taken inside the callback, so it covers writing out the tree and not
                // the file work around it.
                return Locked([&] { return WriteDocument(m_doc, sink); });
            });
        }
        IUnknown* object = ObjectOf(destination);
        if (!object)
            return E_INVALIDARG;
        ComPtr<ISequentialStream> stream;
        if (FAILED(object->QueryInterface(IIDOf<ISequentialStream>(), reinterpret_cast<void**>(&stream))))
            return E_INVALIDARG;
        HRESULT streamError = S_OK;
        ByteSink sink = [&](const char* data, std::size_t size) {
            while (size > 0) {
                // The count passed to Write is a 32-bit ULONG, so large blocks go out in pieces of
                // at most 1 GiB; 2.5 GiB takes at least three calls.
                ULONG chunk = ULONG(std::min<std::size_t>(size, 1u << 30));
                ULONG written = 0;
                HRESULT hr = stream->Write(data, chunk, &written);
                // A write may take part of the data: 60 of 100 bytes leaves 40 for the next round.
                // One that succeeds with 0 bytes counts as a fault, as the loop would otherwise
                // never end.
                if (FAILED(hr) || written == 0) {
                    streamError = FAILED(hr) ? hr : STG_E_WRITEFAULT;
                    return false;
                }
                data += written;
                size -= written;
            }
            return true;
        };
        HRESULT hr = Locked([&] { return WriteDocument(m_doc, sink); });
        // The sink can only answer false, so the stream's own error is kept aside and goes before
        // the writer's result.
        return FAILED(streamError) ? streamError : hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

STDMETHODIMP DocumentObject::get_parseError(IXMLDOMParseError** error)
{
    if (!error)
        return E_POINTER;
    *error = nullptr;
    return Locked([&] {
        // Before the first load an error object without a failure is made on demand and kept, so
        // repeated calls give the same one until a load replaces it.
        if (!m_parseError) {
            HRESULT hr = CreateParseError(ParseFailure{}, std::string(), &m_parseError);
            if (FAILED(hr))
                return hr;
        }
        return m_parseError.CopyTo(error);
    });
}

STDMETHODIMP DocumentObject::get_url(BSTR* url)
{
    if (!url)
        return E_POINTER;
    *url = nullptr;
    return Locked([&] { return NewBstr(m_url, url); });
}

}   // namespace xmldom
