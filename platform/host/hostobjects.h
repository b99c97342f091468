#pragma once
// The host video system's server objects as the moniker server's item bind meets them:
// the server object hands out its item container for a credential blob, and the container
// resolves an item moniker to the object it names. The servers themselves live outside the
// suite; tests serve the interfaces with fakes. Slots are counted after IUnknown's three.
// Every out string or block is CoTaskMem memory that the caller frees.

#include "platform/com/moniker.h"
#include "platform/com/unknwn.h"

struct IObjectContainer : IUnknown {
    // 3: the container's items.
    STDMETHOD(EnumObjects)(IEnumMoniker** ppEnum) = 0;
    // 4: the object that the item moniker names, asked for riid; a failure when there is
    // no such item.
    STDMETHOD(GetItemObject)(IMoniker* pmkItem, REFIID riid, void** ppv) = 0;
    // 5: another interface of the container's own.
    STDMETHOD(GetContainerInterface)(REFIID riid, void** ppv) = 0;
    // 6: the moniker that names the container.
    STDMETHOD(GetContainerMoniker)(IMoniker** ppmk) = 0;
};
PTZ_DECLARE_IID(IObjectContainer, "{0B3EF68C-295D-11D8-823E-0008C7B3416D}");

struct IMediaServerObject : IUnknown {
    // 3: the server's configuration interface riid (its IObjectContainer, a key object...)
    // when it accepts the credential blob of cbBlob bytes (pbBlob may be null when cbBlob
    // is 0); a failure such as E_ACCESSDENIED otherwise.
    STDMETHOD(GetConfigInterface)(REFIID riid, void** ppv, LONG cbBlob, const BYTE* pbBlob) = 0;
    // 4: three descriptive texts of the server.
    STDMETHOD(GetServerTexts)(LPOLESTR* pszFirst, LPOLESTR* pszSecond, LPOLESTR* pszThird) = 0;
};
PTZ_DECLARE_IID(IMediaServerObject, "{0B3EF68D-295D-11D8-823E-0008C7B3416D}");
