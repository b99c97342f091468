#pragma once
// IDispatch and IProvideClassInfo2 for a class from its member table (dispmembers.h).
//
//     class CRotator2 : public ComObjectRoot,
//                       public DispatchImpl<CRotator2, IRotator2>,
//                       public ProvideClassInfoImpl<CRotator2>,
//                       public ConnectionPointContainerImpl<CRotator2> {
//     public:
//         BEGIN_COM_MAP(CRotator2)
//             COM_INTERFACE_ENTRY(IRotator2)
//             COM_INTERFACE_ENTRY2(IDispatch, IRotator2)
//             COM_INTERFACE_ENTRY(IProvideClassInfo2)
//             COM_INTERFACE_ENTRY(IProvideClassInfo)
//             COM_INTERFACE_ENTRY(IConnectionPointContainer)
//         END_COM_MAP()
//         BEGIN_DISP_MAP(CRotator2, IRotator2, u"IRotator2 Interface", true) ... END_DISP_MAP()
//         DECLARE_DISP_COCLASS(CLSID_Rotator2, u"Rotator2", u"Rotator2 Class", &kRotatorEventsInfo)
//     };
//
// Invoke and GetIDsOfNames follow dispinvoke.h. GetTypeInfo (index 0 only, else
// DISP_E_BADINDEX) and GetClassInfo follow disptypeinfo.h; GetGUID answers
// GUIDKIND_DEFAULT_SOURCE_DISP_IID with the default source's IID (E_INVALIDARG for other
// kinds, E_FAIL with GUID_NULL for a class without events).
//
// Objects stay free-threaded: Invoke runs the member on the caller's thread. A class bound
// to one thread checks that in its members.

#include "platform/com/comobject.h"
#include "platform/com/dispinvoke.h"
#include "platform/com/disptypeinfo.h"

template <class T, class Itf>
class DispatchImpl : public Itf {
public:
    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override
    {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        return CreateDispTypeInfo(T::DispMap(), info);
    }
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        return DispTableGetIDsOfNames(T::DispMap(), names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID dispid, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excepInfo, UINT* argErr) override
    {
        return DispTableInvoke(T::DispMap(), static_cast<T*>(this), dispid, riid, flags, params, result, excepInfo,
                               argErr);
    }
};

template <class T>
class ProvideClassInfoImpl : public IProvideClassInfo2 {
public:
    STDMETHODIMP GetClassInfo(ITypeInfo** info) override
    {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        return CreateCoClassTypeInfo(T::DispCoClassInfo(), info);
    }
    STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override
    {
        if (!guid)
            return E_POINTER;
        *guid = GUID_NULL;
        if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID)
            return E_INVALIDARG;
        const DispCoClass& coclass = T::DispCoClassInfo();
        if (!coclass.defaultSource)
            return E_FAIL;
        *guid = *coclass.defaultSource->iid;
        return S_OK;
    }
};

// The class description ProvideClassInfoImpl serves; sourceInfo is a DispInterface* or
// nullptr. Needs the class's DispMap.
#define DECLARE_DISP_COCLASS(clsidValue, nameText, docText, sourceInfo)                     \
    static const DispCoClass& DispCoClassInfo()                                             \
    {                                                                                       \
        static const DispCoClass kDispCoClass_{&(clsidValue), nameText, docText, &DispMap(), sourceInfo}; \
        return kDispCoClass_;                                                               \
    }
