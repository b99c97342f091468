#pragma once
// Private to ptz_xml: process-wide set-up of libxml2/libxslt, the lock every document
// shares, and the per-call capture of the libraries' diagnostics.

#include <mutex>
#include <string>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include "platform/base/hresult.h"

namespace xmldom {

// Parser options for every document the layer reads: no network, no dictionary (nodes
// move between documents, so names must be owned by the nodes), line numbers past
// 65535. Left out on purpose: NOENT, DTDLOAD, DTDATTR, DTDVALID, XINCLUDE and HUGE
// (without HUGE libxml2 refuses documents nested deeper than kMaxDepth).
inline constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NODICT | XML_PARSE_BIG_LINES;

// Element nesting the layer accepts, for loading and for building trees alike.
inline constexpr int kMaxDepth = 256;

// Initialises the libraries once: the parser, the EXSLT modules, the refusing entity
// loader, the XSLT document loader and security preferences, the silent XSLT error
// channel. Every entry point calls it; later calls cost one atomic check.
void EnsureRuntime();

// One lock for all documents: nodes move between documents and a node object may be
// released on any thread, so a call can touch two documents' trees at once. Recursive
// because node references are dropped while the lock is held.
std::recursive_mutex& DomMutex();
using DomLock = std::lock_guard<std::recursive_mutex>;

// Runs f under the lock and turns an escaping exception into an HRESULT.
template <class F>
HRESULT Locked(F&& f) noexcept
{
    try {
        DomLock lock(DomMutex());
        return f();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

// While it lives, the stylesheet reads of this thread's transformation (document(),
// xsl:import, xsl:include) may open only regular files below `folder` (symbolic links
// resolved first); an empty folder refuses every read. Outside such a scope the XSLT
// loader refuses everything. Scopes nest; the innermost decides.
class XsltReadScope {
public:
    explicit XsltReadScope(std::string folder);
    ~XsltReadScope();
    XsltReadScope(const XsltReadScope&) = delete;
    XsltReadScope& operator=(const XsltReadScope&) = delete;

    // The canonical folder, empty when every read is refused.
    const std::string& Folder() const { return m_folder; }
    static const XsltReadScope* Current();

private:
    std::string m_folder;
    const XsltReadScope* m_outer = nullptr;
};

// The canonical folder of a document's URL (a local path or file: URL); empty for a
// document without one, or one that is not a local file.
std::string FolderOfDocumentUrl(const char* url);

// The first diagnostic the libraries reported while an ErrorScope was active.
struct CapturedError {
    bool any = false;
    int domain = 0;
    int code = 0;
    int line = 0;
    int column = 0;
    std::string message;   // without the trailing newline
};

// While it lives, this thread's libxml2 and libxslt diagnostics go to the scope instead
// of stderr, and external entities are refused. Scopes nest; the innermost collects.
class ErrorScope {
public:
    ErrorScope();
    ~ErrorScope();
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;

    // The first error (warnings are not kept); when only the XSLT channel spoke, its
    // text, which carries no position.
    const CapturedError& First() const { return m_first; }
    bool Any() const { return m_first.any || !m_channelText.empty(); }
    std::string Message() const;
    // Set when a security check or a loader refused something during the scope.
    bool Refused() const { return m_refused; }

    // Used by the handlers.
    void Record(int domain, int code, int line, int column, std::string message);
    void AppendChannelText(const std::string& text);
    void NoteRefusal() { m_refused = true; }
    static ErrorScope* Current();

private:
    CapturedError m_first;
    std::string m_channelText;
    bool m_refused = false;
    ErrorScope* m_outer = nullptr;
    void* m_oldGenericCtx = nullptr;
    xmlGenericErrorFunc m_oldGeneric = nullptr;
    void* m_oldStructuredCtx = nullptr;
    xmlStructuredErrorFunc m_oldStructured = nullptr;
};

}   // namespace xmldom
