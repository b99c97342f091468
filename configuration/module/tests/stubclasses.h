#pragma once
// Stand-ins for the configuration classes, for building and testing the module while the
// configuration library is not there. Each object answers IStubConfigObject with the CLSID
// it was created for, holds a module lock while it lives and may be aggregated.

#include "platform/com/unknwn.h"

struct IStubConfigObject : IUnknown {
    STDMETHOD(GetClassId)(CLSID* clsid) = 0;
};
PTZ_DECLARE_IID(IStubConfigObject, "{5C1A0E53-8B7F-4D2E-9A61-3F0B7C2D9E14}");
