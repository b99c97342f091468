#pragma once
// The caller's hook into the property tree: EditProperty runs the "Edit" action of a group
// whose "custom" is not "modal-edit"; OnChange hears every processed change (S_OK asks the
// dialog to read the document back into its items, S_FALSE leaves the items as they are).

#include "configuration/configinterfaces.h"

struct ICustomPropertyHandler : IUnknown {
    STDMETHOD(EditProperty)(IConfigElement* pConfigElement) = 0;
    STDMETHOD(OnChange)(IConfigElement* pConfigElement) = 0;
};
PTZ_DECLARE_IID(ICustomPropertyHandler, "{24E7F164-DAE9-4F21-AAFA-C251F843DE5E}");
