/*
 * Checks a composition's arguments, judging the left moniker by the class the caller states;
 * CreateCompositeMoniker does the work, and the right moniker's class isn't tested here.
 */
#include "monikers/monikercompose.h"

#include "monikers/compositemoniker.h"
#include "monikers/monikerids.h"

HRESULT ComposeMonikers(IMoniker* left, REFCLSID leftClass, IMoniker* right, IMoniker** ppmkComposite)
{
    if (!right)
        return E_INVALIDARG;
    if (!ppmkComposite)
        return E_POINTER;
    *ppmkComposite = nullptr;
    if (!left || (leftClass != CLSID_NetMoniker && leftClass != CLSID_ComMoniker))
        return E_INVALIDARG;
    return CreateCompositeMoniker(left, right, ppmkComposite);
}
