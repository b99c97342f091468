#pragma once
// OleRun: puts an object that was created but is not yet running into its running state,
// through IRunnableObject::Run without a bind context. An object that does not offer
// IRunnableObject runs once created (every in-process object here), so it counts as
// running: S_OK. E_INVALIDARG for no object; otherwise Run's own result.
//
// Threads: any thread; the call goes straight to the object.

#include "platform/com/unknwn.h"

struct IBindCtx;

struct IRunnableObject : IUnknown {
    STDMETHOD(GetRunningClass)(CLSID* clsid) = 0;
    STDMETHOD(Run)(IBindCtx* bindCtx) = 0;
    STDMETHOD_(BOOL, IsRunning)() = 0;
    STDMETHOD(LockRunning)(BOOL lock, BOOL lastUnlockCloses) = 0;
    STDMETHOD(SetContainedObject)(BOOL contained) = 0;
};
PTZ_DECLARE_IID(IRunnableObject, "{00000126-0000-0000-C000-000000000046}");

[[nodiscard]] HRESULT OleRun(IUnknown* object);
