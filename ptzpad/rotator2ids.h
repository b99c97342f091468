#pragma once
// Identity of the pad control VeyCtl2: type library, class, dual interface and event
// interface, with the dispids both sides use.

#include "platform/com/dispatch.h"

inline constexpr GUID LIBID_VEYCTL2Lib = MakeGuid("{759B336A-7FF8-4F44-A263-9E57C5E4E807}");
inline constexpr CLSID CLSID_Rotator2 = MakeGuid("{CEEFE655-54A6-4622-B95E-1A2EB6EA8CD9}");
inline constexpr IID DIID__IRotator2Events = MakeGuid("{C1D524E7-31EF-4B09-BF09-6C3CA42FCAAC}");

using OLE_HANDLE = ULONG;

struct IRotator2 : public IDispatch {
    STDMETHOD(get_PushedBtn)(SHORT* value) = 0;
    STDMETHOD(put_PushedBtn)(SHORT value) = 0;
    STDMETHOD(get_PowerOn)(LONG* value) = 0;
    STDMETHOD(put_PowerOn)(LONG value) = 0;
    STDMETHOD(get_LightOn)(LONG* value) = 0;
    STDMETHOD(put_LightOn)(LONG value) = 0;
    // A new region handle (ptzpad/regionhandles.h) each call; the caller deletes it.
    STDMETHOD(get_FaceRgn)(OLE_HANDLE* value) = 0;
    STDMETHOD(put_Enabled)(VARIANT_BOOL value) = 0;
    STDMETHOD(get_Enabled)(VARIANT_BOOL* value) = 0;
    STDMETHOD(put_BackColor)(DWORD value) = 0;
    STDMETHOD(get_BackColor)(DWORD* value) = 0;
};
PTZ_DECLARE_IID(IRotator2, "{86597F47-A037-46C4-9488-393EA8CFA84D}")

namespace rotator2 {
inline constexpr DISPID kPushedBtn = 1;
inline constexpr DISPID kPowerOn = 2;
inline constexpr DISPID kLightOn = 3;
inline constexpr DISPID kFaceRgn = 4;

inline constexpr DISPID kOnBtnPushed = 1;
inline constexpr DISPID kOnBtnReleased = 2;
inline constexpr DISPID kMouseRBtnPressed = 3;
inline constexpr DISPID kMouseMove = 4;
inline constexpr DISPID kRButtonDown = 5;
inline constexpr DISPID kRButtonUp = 6;
inline constexpr DISPID kRButtonDrag = 7;
inline constexpr DISPID kLButtonDrag = 8;
inline constexpr DISPID kSetFocus = 9;
}  // namespace rotator2
