// CXmlConfig::Save and GetXml: the half of the XmlConfig core that writes, shared by the
// programs. The document is rendered by the store (its declared encoding kept) and written
// owner-only through a temporary file; a file that did not load is copied aside first.

#include <sys/stat.h>

#include <vector>

#include "trace/trace.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/base/textconv.h"
#include "platform/com/streams.h"
#include "server/shared/securefile.h"

namespace XmlConfig {

HRESULT CXmlConfig::Save(const OLECHAR* path)
{
    if (!m_spConfigRoot)
        return E_UNEXPECTED;
    if (path && WideView(path) != m_bstrPath.View()) {
        CComBSTR copy(path);
        if (!copy.m_str)
            return E_OUTOFMEMORY;
        m_bstrPath = std::move(copy);
    }
    if (!m_bstrPath.m_str)
        return E_INVALIDARG;
    const std::string file = m_bstrPath.Utf8();

    // A file the program could not read is the user's only copy of that configuration.
    HRESULT hr = KeepUnloadableFile(file);
    if (FAILED(hr))
        return hr;

    // The file being replaced is the best guess of the new one's size: the text is
    // rendered into a buffer that seldom needs to grow.
    std::size_t expected = 0;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        expected = static_cast<std::size_t>(st.st_size);
    ComPtr<IStream> stream;
    if (FAILED(hr = CreateMemoryStreamWithCapacity(expected + expected / 8 + 4096, &stream)))
        return TRACE_FAILED_HR(hr);
    if (FAILED(hr = m_spConfigRoot->Save(nullptr, stream)))
        return TRACE_FAILED_HR(hr);
    std::vector<BYTE> bytes;
    if (FAILED(hr = TakeAllFromStream(stream, bytes)))
        return TRACE_FAILED_HR(hr);
    hr = ReplaceFileKeepingOwner(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (FAILED(hr))
        TRACE_MESSAGE("error", "configuration file %s not saved (0x%08X)\n", file.c_str(), static_cast<unsigned>(hr));
    else if (m_spRootElement)
        NoteLoadableFile(file);   // written from a loaded document: the next save need not parse it
    return hr;
}

BSTR CXmlConfig::GetXml() const
{
    if (!m_spConfigRoot)
        return nullptr;
    BSTR xml = nullptr;
    if (FAILED(m_spConfigRoot->GetXml(&xml))) {
        SysFreeString(xml);
        return nullptr;
    }
    return xml;
}

}   // namespace XmlConfig
