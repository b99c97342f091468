#pragma once
// XmlConfig: how programs use the configuration store. CXmlConfig owns one configuration
// document (ConfigRoot) with its root element and the path of its file, and loads it from
// the file or, when the file is missing, empty or does not load, from a fallback text.
// The attribute getters read one attribute of an element as text or as a number.
//
// Two builds of one library: ptz_xmlconfig (wide traces, for the components) and
// ptz_xmlconfiga (narrow traces, for the programs). Saving and the tree binding are the
// programs' shared code (server/shared/xmlconfigtree.h), which defines CXmlConfig::Save
// and CXmlConfig::GetXml.
//
// Threads: no state outside the objects and no locks; a CXmlConfig belongs to one thread
// at a time. Failures are traced under "TRASSDO" where the core checks them.

#include <string>
#include <string_view>

#include "configuration/configinterfaces.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"

namespace XmlConfig {

// One configuration document. The fields are open to the owner, as the store's callers
// reach the root element directly.
class CXmlConfig {
public:
    // Creates the document object (CoCreateInstance of ConfigRoot). When that works and
    // path or xml is given, loads as Load does and ignores the result. A failed creation
    // leaves every field null; Load then answers E_UNEXPECTED.
    explicit CXmlConfig(const OLECHAR* path = nullptr, BSTR xml = nullptr);
    ~CXmlConfig() = default;
    CXmlConfig(const CXmlConfig&) = delete;
    CXmlConfig& operator=(const CXmlConfig&) = delete;

    // Loads the file at path when it is a regular file of at least one byte, else (and when
    // the file does not load) the text xml; a text that does not load is tried once more
    // with its BSTR bytes read as UTF-8. A given path is remembered even when the file is
    // missing. A file that exists but does not load is traced; the next Save over it keeps
    // a copy first (KeepUnloadableFile).
    // Results: the root element's result on success; E_UNEXPECTED without a document;
    // E_INVALIDARG with neither a present file nor a text (only the path changes); the
    // text's load failure; E_OUTOFMEMORY.
    [[nodiscard]] HRESULT Load(const OLECHAR* path, BSTR xml);

    // Re-reads m_spRootElement: S_OK, E_FAIL when the document has no root element, or
    // the document's failure (traced).
    [[nodiscard]] HRESULT UpdateRootElement();

    // Saves the document to path (remembered when given) or to the remembered path, in the
    // document's declared encoding, through a temporary file and a rename. A new file is
    // owner-only (0600, the files hold scrambled passwords); an existing one keeps its mode,
    // owner and group. A file there that does not load is copied aside first
    // (KeepUnloadableFile); when that fails nothing is written. Results: S_OK; E_UNEXPECTED
    // without a document; E_INVALIDARG without a path; the store's or the system's failure.
    // Defined with the tree binding in server/shared (ptz_server_shared).
    [[nodiscard]] HRESULT Save(const OLECHAR* path = nullptr);
    // The document's XML text, or null without a document or on failure; the caller frees it.
    [[nodiscard]] BSTR GetXml() const;

    // Merges right into left, recursively. Every attribute of right is set on left. Texts
    // of leaf elements: mode 3 marks a difference with "conflict"="true" on left, the other
    // modes take a non-empty right text. Modes 1-3 then merge each left child with the first
    // remaining right child of its name (and, when the two elements carry "KeyXPath", of the
    // same key value) and remove that right child. Modes 0, 1 and 3 append copies of the
    // right children left over; mode 2 does not. Results: S_OK; E_POINTER; E_INVALIDARG for
    // an unknown mode or two "type" attributes that differ anywhere in the matched tree;
    // E_NOTIMPL when a left element names a "KeyXPath" and its right partner has none; a
    // store failure. The refusals are found before anything is written.
    [[nodiscard]] static HRESULT Merge(IConfigElement* left, IConfigElement* right, int mode);

    ComPtr<IConfigRoot> m_spConfigRoot;       // the document object
    ComPtr<IConfigElement> m_spRootElement;   // its root element, refreshed by UpdateRootElement
    CComBSTR m_bstrPath;                      // the path last given to Load or Save
};

// Reads one attribute of an element as text. pConfigElement is anything that answers
// IXMLDOMElement (an element wrapper or a DOM element). value's old text is replaced.
// Results: S_OK (also for an empty attribute); kConfigNotFound (0x80070490) when the
// attribute is absent, value untouched; E_POINTER for a null element (traced);
// E_NOINTERFACE for an object that is no element; another DOM failure, value untouched.
[[nodiscard]] HRESULT GetAttributeValue(IUnknown* pConfigElement, const OLECHAR* name, CComBSTR& value);

// The attribute as UTF-8 text; the same results, value untouched on failure.
[[nodiscard]] HRESULT GetAttributeText(IUnknown* pConfigElement, const OLECHAR* name, std::string& value);

// The attribute as an integer read like the C "%i" conversion (ParseCInt). Results as
// GetAttributeValue, and kMalformedValue when the text holds no number; value is changed
// only on S_OK.
inline constexpr HRESULT kMalformedValue = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
[[nodiscard]] HRESULT GetAttributeInt(IUnknown* pConfigElement, const OLECHAR* name, int& value);

// Reads an integer as C's "%i" does, whatever the process locale: leading white space,
// an optional sign, then "0x"/"0X" and hexadecimal digits, or "0" and octal digits, or
// decimal digits; reading stops at the first character that does not belong. False when
// no digit was read. Values beyond the 32-bit range saturate.
[[nodiscard]] bool ParseCInt(std::u16string_view text, int& value);
[[nodiscard]] bool ParseCInt(std::string_view text, int& value);

// ParseCInt with what a check of the text needs: whether a digit was read, where the
// number ends (the text after it is what "%i" leaves unread), and whether the value
// saturated at the 32-bit range.
struct CIntScan {
    bool digits = false;
    std::size_t end = 0;
    bool saturated = false;
};
[[nodiscard]] CIntScan ScanCInt(std::string_view text, int& value);

// A file at path (UTF-8) that exists but does not load as a configuration document is
// copied beside itself (path + ".bad", or ".bad2", ".bad3"... when taken) with its
// permission bits, so that saving over it loses nothing. S_FALSE when there is nothing to
// keep (no such file, an empty file, or one that loads); S_OK when a copy was made
// (traced); the copy's failure otherwise: the caller must then not write over the file.
// A file this process saw load is not parsed again while its bytes stay the same (size
// and hash compared). With `kept`, the copy's path comes back there (also the path of the
// copy made of the same bytes by an earlier call with `kept`, which then answers S_FALSE):
// a caller that names the copy to someone makes no second copy of the same bytes, neither
// itself nor through a later save.
[[nodiscard]] HRESULT KeepUnloadableFile(const std::string& path, std::string* kept = nullptr);

// Records that the file now at path loads as a configuration document (after a load, or
// after writing one from a document with a root element), so KeepUnloadableFile need not
// parse it again while it is unchanged. Thread-safe.
void NoteLoadableFile(const std::string& path);

}   // namespace XmlConfig
