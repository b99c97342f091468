// The creation functions the module's class objects call (configuration/module/classes.h).
#include "configuration/module/classes.h"

#include "configuration/configattribute.h"
#include "configuration/configelement.h"
#include "configuration/configroot.h"
#include "platform/com/comobject.h"

HRESULT CreateConfigRoot(IUnknown* outer, REFIID riid, void** ppv)
{
    return CreateComInstance<CConfigRoot>(outer, riid, ppv);
}

HRESULT CreateConfigElement(IUnknown* outer, REFIID riid, void** ppv)
{
    // The element starts without a DOM node, which CConfigElement::Create would have set, so
    // GetName on it answers E_UNEXPECTED.
    return CreateComInstance<CConfigElement>(outer, riid, ppv);
}

HRESULT CreateConfigAttribute(IUnknown* outer, REFIID riid, void** ppv)
{
    // The attribute has no DOM node either: SetText answers E_UNEXPECTED, while CompareRef with a
    // real attribute answers S_FALSE.
    return CreateComInstance<CConfigAttribute>(outer, riid, ppv);
}
