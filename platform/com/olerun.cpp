/*
 * Runs an object through its IRunnableObject; an object without that interface counts as already
 * running.
 */
#include "platform/com/olerun.h"

HRESULT OleRun(IUnknown* object)
{
    if (!object)
        return E_INVALIDARG;
    IRunnableObject* runnable = nullptr;
    if (FAILED(object->QueryInterface(&runnable)) || !runnable)
        return S_OK;
    const HRESULT hr = runnable->Run(nullptr);
    runnable->Release();
    return hr;
}
