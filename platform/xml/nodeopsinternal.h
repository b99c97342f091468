#pragma once
// Private to the nodeops files of ptz_xml: out-parameter clearing, the locked call
// wrapper and node arguments.

#include "platform/xml/nodebase.h"
#include "platform/xml/xmlruntime.h"

namespace xmldom::nodeops::internal {

template <class T>
inline bool ClearOut(T** out)
{
    if (!out)
        return false;
    *out = nullptr;
    return true;
}

inline bool ClearOut(BSTR* out)
{
    if (!out)
        return false;
    *out = nullptr;
    return true;
}


// Every call into libxml2 runs under the lock with its diagnostics captured.
template <class F>
HRESULT Run(F&& f)
{
    return Locked([&] {
        ErrorScope quiet;
        return f();
    });
}

// The layer's node behind a node argument: E_INVALIDARG for null, E_NOINTERFACE for a
// foreign object.
inline HRESULT NodeArgument(IUnknown* unk, xmlNodePtr& node)
{
    node = nullptr;
    if (!unk)
        return E_INVALIDARG;
    node = XmlNodeOf(unk);
    return node ? S_OK : E_NOINTERFACE;
}

}   // namespace xmldom::nodeops::internal
