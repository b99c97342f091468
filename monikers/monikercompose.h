#pragma once
// ComposeWith of this module's monikers (defined with the composite moniker): a new composite
// filled by its Init with the moniker on the left and the argument on the right. A composite
// takes a network or composite moniker on the left and an item or composite moniker on the
// right; anything else is E_INVALIDARG (so an item moniker never composes on the left). The
// flag asking for a non-generic composition is ignored.
//
// E_INVALIDARG for a null right moniker, E_POINTER for a null out pointer (checked in that
// order), E_OUTOFMEMORY, the parts' GetClassID errors and Init's other errors unchanged.

#include "platform/com/moniker.h"

[[nodiscard]] HRESULT ComposeMonikers(IMoniker* left, REFCLSID leftClass, IMoniker* right, IMoniker** ppmkComposite);
