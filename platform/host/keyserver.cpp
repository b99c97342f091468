/*
 * Creates the key server in three steps, activation, OleRun and the query for its interface,
 * stopping at the first that fails.
 */
#include "platform/host/keyserver.h"

#include "platform/com/activation.h"
#include "platform/com/olerun.h"

HRESULT CreateNivoKeyServer(INivoKeyServer** server)
{
    if (!server)
        return E_POINTER;
    *server = nullptr;
    IUnknown* unknown = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_NivoKeyServer, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(&unknown));
    if (FAILED(hr))
        return hr;
    if (!unknown)
        return E_POINTER;
    hr = OleRun(unknown);
    if (SUCCEEDED(hr))
        hr = unknown->QueryInterface(server);
    // Needed on both paths: after success the caller's pointer holds a reference of its own.
    unknown->Release();
    if (FAILED(hr))
        *server = nullptr;
    return hr;
}
