#include "platform/xml/xmlruntime.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <libexslt/exslt.h>
#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxml/xmlIO.h>
#include <libxslt/documents.h>
#include <libxslt/extensions.h>
#include <libxslt/extra.h>
#include <libxslt/security.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>

#include "platform/xml/xmlfiles.h"
#include "platform/xml/xmlread.h"

namespace xmldom {
namespace {

thread_local ErrorScope* t_current = nullptr;
thread_local const XsltReadScope* t_readScope = nullptr;

std::string Canonical(const std::string& path)
{
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::string();
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// The canonical file a stylesheet read may open, or empty when the read is refused.
std::string AllowedReadPath(const char* uri)
{
    const XsltReadScope* scope = t_readScope;
    std::string path;
    if (!scope || scope->Folder().empty() || !uri || !LocalPathOfUri(uri, path))
        return std::string();
    const std::string file = Canonical(path);
    const std::string& folder = scope->Folder();
    const std::string prefix = folder == "/" ? folder : folder + "/";
    if (file.size() <= prefix.size() || file.compare(0, prefix.size(), prefix) != 0)
        return std::string();
    return file;
}

constexpr std::size_t kChannelTextLimit = 4096;

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string FormatV(const char* format, va_list args)
{
    char buffer[1024];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (n < 0)
        return {};
    if (std::size_t(n) < sizeof buffer)
        return std::string(buffer, std::size_t(n));
    std::vector<char> big(std::size_t(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    return std::string(big.data(), std::size_t(n));
}

void StructuredHandler(void* ctx, xmlErrorPtr error)
{
    auto* scope = static_cast<ErrorScope*>(ctx);
    if (!scope || !error || error->level < XML_ERR_ERROR)
        return;
    scope->Record(error->domain, error->code, error->line, error->int2, error->message ? error->message : "");
}

void GenericHandler(void*, const char* format, ...)
{
    ErrorScope* scope = ErrorScope::Current();
    if (!scope || !format)
        return;
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    scope->AppendChannelText(text);
}

// This thread's libxml2 handler variables. Each access through the library's accessors
// looks the thread up again, and a DOM call sets and restores them all; their addresses
// stay the same for the life of the thread (the main thread's are the globals).
struct HandlerSlots {
    xmlGenericErrorFunc* generic;
    void** genericContext;
    xmlStructuredErrorFunc* structured;
    void** structuredContext;
};

const HandlerSlots& ThreadHandlerSlots()
{
    thread_local const HandlerSlots slots{__xmlGenericError(), __xmlGenericErrorContext(), __xmlStructuredError(),
                                          __xmlStructuredErrorContext()};
    return slots;
}

xmlExternalEntityLoader g_previousLoader = nullptr;

// Nothing external is read while a DOM call runs: the layer reads its own files and
// streams itself, so any request that reaches the loader comes from document content.
xmlParserInputPtr RefusingEntityLoader(const char* url, const char* id, xmlParserCtxtPtr ctxt)
{
    if (ErrorScope* scope = ErrorScope::Current()) {
        scope->NoteRefusal();
        return nullptr;
    }
    return g_previousLoader ? g_previousLoader(url, id, ctxt) : nullptr;
}

int RefuseCheck(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char*)
{
    if (ErrorScope* scope = ErrorScope::Current())
        scope->NoteRefusal();
    return 0;
}

// document(), xsl:import and xsl:include read local files below the stylesheet's own
// folder only (XsltReadScope): a stylesheet, or an expression taken from document content,
// must not pull in another file such as the server's configuration. The files are parsed
// with the layer's own options instead of the XSLT defaults (which substitute entities and
// load DTDs). The path is resolved before anything is opened, and the resolved file is the
// one read.
xmlDocPtr XsltDocumentLoader(const xmlChar* uri, xmlDictPtr dict, int, void*, xsltLoadType)
{
    const std::string path = AllowedReadPath(reinterpret_cast<const char*>(uri));
    if (path.empty()) {
        if (ErrorScope* scope = ErrorScope::Current())
            scope->NoteRefusal();
        return nullptr;
    }
    std::string bytes;
    if (FAILED(ReadWholeFile(path, bytes)))
        return nullptr;
    xmlParserCtxtPtr pctxt = xmlNewParserCtxt();
    if (!pctxt)
        return nullptr;
    if (dict) {
        if (pctxt->dict)
            xmlDictFree(pctxt->dict);
        pctxt->dict = dict;
        xmlDictReference(dict);
    }
    xmlDocPtr doc = ReadDocument(pctxt, bytes, reinterpret_cast<const char*>(uri), nullptr,
                                 (kParseOptions & ~XML_PARSE_NODICT) | XML_PARSE_NOCDATA);
    if (doc && !pctxt->wellFormed) {
        xmlFreeDoc(doc);
        doc = nullptr;
    }
    xmlFreeParserCtxt(pctxt);
    return doc;
}

void InitOnce()
{
    xmlInitParser();
    g_previousLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(RefusingEntityLoader);

    xsltInit();
    exsltRegisterAll();
    // Stylesheets written for the configuration store call node-set() under this prefix.
    xsltRegisterExtModuleFunction(BAD_CAST "node-set", BAD_CAST "urn:schemas-microsoft-com:xslt",
                                  xsltFunctionNodeSet);
    xsltSetGenericErrorFunc(nullptr, GenericHandler);
    xsltSetGenericDebugFunc(nullptr, GenericHandler);
    xsltSetLoaderFunc(XsltDocumentLoader);

    xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
    if (prefs) {
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_FILE, RefuseCheck);
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_CREATE_DIRECTORY, RefuseCheck);
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_NETWORK, RefuseCheck);
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_NETWORK, RefuseCheck);
        xsltSetDefaultSecurityPrefs(prefs);   // kept for the life of the process
    }
}

}   // namespace

void EnsureRuntime()
{
    static std::once_flag once;
    std::call_once(once, InitOnce);
}

std::recursive_mutex& DomMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

ErrorScope::ErrorScope()
{
    EnsureRuntime();
    m_outer = t_current;
    t_current = this;
    const HandlerSlots& slots = ThreadHandlerSlots();
    m_oldGenericCtx = *slots.genericContext;
    m_oldGeneric = *slots.generic;
    m_oldStructuredCtx = *slots.structuredContext;
    m_oldStructured = *slots.structured;
    // What xmlSetGenericErrorFunc and xmlSetStructuredErrorFunc store, without their
    // thread look-up on every access.
    *slots.genericContext = nullptr;
    *slots.generic = GenericHandler;
    *slots.structuredContext = this;
    *slots.structured = StructuredHandler;
}

ErrorScope::~ErrorScope()
{
    const HandlerSlots& slots = ThreadHandlerSlots();
    *slots.structuredContext = m_oldStructuredCtx;
    *slots.structured = m_oldStructured;
    *slots.genericContext = m_oldGenericCtx;
    if (m_oldGeneric)
        *slots.generic = m_oldGeneric;
    else
        xmlSetGenericErrorFunc(m_oldGenericCtx, nullptr);   // the library's default
    t_current = m_outer;
}

ErrorScope* ErrorScope::Current()
{
    return t_current;
}

XsltReadScope::XsltReadScope(std::string folder) : m_folder(folder.empty() ? std::string() : Canonical(folder))
{
    m_outer = t_readScope;
    t_readScope = this;
}

XsltReadScope::~XsltReadScope()
{
    t_readScope = m_outer;
}

const XsltReadScope* XsltReadScope::Current()
{
    return t_readScope;
}

std::string FolderOfDocumentUrl(const char* url)
{
    std::string path;
    if (!url || !LocalPathOfUri(url, path))
        return std::string();
    // The folder is resolved, not the file: a base URL may name a file that does not exist.
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return Canonical(".");
    return Canonical(slash == 0 ? std::string("/") : path.substr(0, slash));
}

void ErrorScope::Record(int domain, int code, int line, int column, std::string message)
{
    if (m_first.any)
        return;
    m_first.any = true;
    m_first.domain = domain;
    m_first.code = code;
    m_first.line = line;
    m_first.column = column;
    m_first.message = Trimmed(std::move(message));
}

void ErrorScope::AppendChannelText(const std::string& text)
{
    if (m_channelText.size() < kChannelTextLimit)
        m_channelText += text.substr(0, kChannelTextLimit - m_channelText.size());
}

std::string ErrorScope::Message() const
{
    if (m_first.any)
        return m_first.message;
    return Trimmed(m_channelText);
}

}   // namespace xmldom
