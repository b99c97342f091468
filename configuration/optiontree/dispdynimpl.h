#pragma once
// IDispDynImpl: IDispatch for a class from its member table (BEGIN_DISP_MAP), with two
// hooks a class may override: names that no row matches go to LookupNameHook, dispatch ids
// that no row has go to InvokeHook. The table's rows are called through typed invokers and
// the type information is built from the same table (platform/com/dispimpl.h).

#include "platform/com/dispimpl.h"

template <class T, class Itf = IDispatch>
class IDispDynImpl : public DispatchImpl<T, Itf> {
public:
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override
    {
        const HRESULT hr = DispatchImpl<T, Itf>::GetIDsOfNames(riid, names, count, lcid, ids);
        if (hr != DISP_E_UNKNOWNNAME || count == 0 || ids[0] != DISPID_UNKNOWN)
            return hr;
        // The member name itself matched no row; parameter names stay unknown.
        const HRESULT hook = LookupNameHook(names[0], &ids[0]);
        return SUCCEEDED(hook) && count == 1 ? S_OK : hook == S_OK ? DISP_E_UNKNOWNNAME : hook;
    }
    STDMETHODIMP Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excepInfo, UINT* argErr) override
    {
        const HRESULT hr = DispatchImpl<T, Itf>::Invoke(dispid, riid, lcid, flags, params, result, excepInfo, argErr);
        if (hr != DISP_E_MEMBERNOTFOUND || HasRow(dispid))
            return hr;
        return InvokeHook(dispid, flags, params, result, excepInfo, argErr);
    }

protected:
    // A name that no row matches: *id DISPID_UNKNOWN and DISP_E_UNKNOWNNAME by default.
    virtual HRESULT LookupNameHook(LPOLESTR, DISPID* id)
    {
        *id = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    // A dispatch id that no row has: DISP_E_MEMBERNOTFOUND by default.
    virtual HRESULT InvokeHook(DISPID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) { return DISP_E_MEMBERNOTFOUND; }

private:
    static bool HasRow(DISPID dispid)
    {
        const DispInterface& itf = T::DispMap();
        for (UINT i = 0; i < itf.count; ++i)
            if (itf.members[i].dispid == dispid)
                return true;
        return false;
    }
};
