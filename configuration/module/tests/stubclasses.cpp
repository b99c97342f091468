/*
 * Builds three kinds of COM object from one template. Each Create function picks a StubKind and
 * passes outer, riid and ppv on to CreateComInstance; GetClassId later reports the CLSID belonging
 * to that kind, which tells a caller which creator ran.
 */
#include "configuration/module/tests/stubclasses.h"

#include "configuration/module/classes.h"
#include "platform/com/comobject.h"

namespace {

// GetClassId tests for Root and Element and takes anything else as Attribute, so a further kind
// needs its own branch there.
enum class StubKind { Root, Element, Attribute };

template <StubKind Kind>
class CStubConfigObject : public ComObjectRoot, public IStubConfigObject {
public:
    BEGIN_COM_MAP(CStubConfigObject)
        COM_INTERFACE_ENTRY(IStubConfigObject)
    END_COM_MAP()

    STDMETHODIMP GetClassId(CLSID* clsid) override
    {
        if (!clsid)
            return E_POINTER;
        *clsid = Kind == StubKind::Root      ? CLSID_ConfigRoot
                 : Kind == StubKind::Element ? CLSID_ConfigElement
                                             : CLSID_ConfigAttribute;
        return S_OK;
    }
};

}   // namespace

HRESULT CreateConfigRoot(IUnknown* outer, REFIID riid, void** ppv)
{
    return CreateComInstance<CStubConfigObject<StubKind::Root>>(outer, riid, ppv);
}

HRESULT CreateConfigElement(IUnknown* outer, REFIID riid, void** ppv)
{
    return CreateComInstance<CStubConfigObject<StubKind::Element>>(outer, riid, ppv);
}

HRESULT CreateConfigAttribute(IUnknown* outer, REFIID riid, void** ppv)
{
    return CreateComInstance<CStubConfigObject<StubKind::Attribute>>(outer, riid, ppv);
}
