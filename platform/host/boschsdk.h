#pragma once
// The Bosch video SDK: COM objects of the camera maker through which the Bosch driver
// reaches a camera's PTZ controller. They do not exist on this platform; tools/boschsim
// serves the same class and interfaces for tests. Without them the connector cannot be
// created and the driver reports the failure in its status text.
//
// Only the calls the driver makes are fixed: the class and interface identifiers, the
// table slots, the arguments and the results. The names and the slots the driver never
// calls (declared as Unused<slot>) are ours. Every interface is dual: after IUnknown's
// three slots come IDispatch's four, so the first method of its own sits in slot 7.
//
// The driver's path: create the connector (CLSID_BoschConnector, asked for IUnknown), run
// it, query IBoschConnector; ask it for a device proxy of kBoschDeviceProxyProgId at the
// camera's URL; proxy -> connection (reachable flag) -> device 1 -> PTZ controller; read
// the camera model's name from the controller's model list (1-based) and bind the
// controller to it and to the camera's line. Then move, preset, focus and iris calls.
//
// Memory: out-interfaces carry one reference; an out-VARIANT is the caller's to clear.
// Threads: the objects are free-threaded (the driver uses them from its worker alone).

#include "platform/com/dispatch.h"
#include "platform/com/olerun.h"   // OleRun, which the SDK's objects need before use
#include "platform/com/unknwn.h"
#include "platform/com/variant.h"

inline constexpr CLSID CLSID_BoschConnector = MakeGuid("{D12FF18F-AFC2-4E6E-9FEB-8FC4B57FFC93}");

// The ProgID the connector is asked to make a device proxy of.
inline constexpr char16_t kBoschDeviceProxyProgId[] = u"GCA.VIP.DeviceProxy";

struct IBoschDeviceProxy;
struct IBoschConnection;
struct IBoschDevice;
struct IBoschPtzController;
struct IBoschModelList;

struct IBoschConnector : IDispatch {
    // Slot 7: a device proxy of the class `progId` for the camera at `url`.
    STDMETHOD(CreateDeviceProxy)(BSTR progId, BSTR url, IBoschDeviceProxy** proxy) = 0;
};
PTZ_DECLARE_IID(IBoschConnector, "{72452DB5-5FDE-4A04-ACD7-D420E4433810}");

struct IBoschDeviceProxy : IDispatch {
    STDMETHOD(Unused7)() = 0;
    STDMETHOD(Unused8)() = 0;
    STDMETHOD(Unused9)() = 0;
    STDMETHOD(Unused10)() = 0;
    STDMETHOD(Unused11)() = 0;
    STDMETHOD(Unused12)() = 0;
    // Slot 13: the proxy's connection to the camera.
    STDMETHOD(GetConnection)(IBoschConnection** connection) = 0;
};
PTZ_DECLARE_IID(IBoschDeviceProxy, "{6334CB61-79B5-4F92-A98F-30C017804F2D}");

struct IBoschConnection : IDispatch {
    // Slot 7: the device `index` (a VT_INT; the driver asks for 1).
    STDMETHOD(GetDevice)(VARIANT index, IBoschDevice** device) = 0;
    STDMETHOD(Unused8)() = 0;
    // Slot 9: *reachable non-zero when the camera answers.
    STDMETHOD(IsReachable)(LONG* reachable) = 0;
};
PTZ_DECLARE_IID(IBoschConnection, "{BDE924B7-031E-42EE-B5FA-BF8A7DBB730C}");

struct IBoschDevice : IDispatch {
    STDMETHOD(Unused7)() = 0;
    STDMETHOD(Unused8)() = 0;
    STDMETHOD(Unused9)() = 0;
    STDMETHOD(Unused10)() = 0;
    STDMETHOD(Unused11)() = 0;
    STDMETHOD(Unused12)() = 0;
    // Slot 13: the device's PTZ controller.
    STDMETHOD(GetPtzController)(IBoschPtzController** controller) = 0;
};
PTZ_DECLARE_IID(IBoschDevice, "{9D5B1023-2469-4AAA-8D9D-FCC4530FEFA3}");

struct IBoschPtzController : IDispatch {
    // Slot 7: iris at `speed` (negative opens); 0 stops.
    STDMETHOD(Iris)(LONG speed) = 0;
    // Slot 8: focus at `speed` (positive far); 0 stops.
    STDMETHOD(Focus)(LONG speed) = 0;
    // Slot 9: pan (right positive), tilt (up positive) and zoom (in positive) speeds;
    // all three 0 stops. `flag` is 1.
    STDMETHOD(Move)(LONG pan, LONG tilt, LONG zoom, LONG flag) = 0;
    // Slot 10.
    STDMETHOD(GotoPreset)(LONG preset) = 0;
    // Slot 11.
    STDMETHOD(StorePreset)(LONG preset) = 0;
    STDMETHOD(Unused12)() = 0;
    STDMETHOD(Unused13)() = 0;
    // Slot 14: the list of camera models the controller knows.
    STDMETHOD(GetModels)(IBoschModelList** models) = 0;
    // Slot 15: binds the controller to the model `model` on line `line` (0-based);
    // `options` is empty.
    STDMETHOD(Bind)(BSTR model, BSTR options, LONG line) = 0;
};
PTZ_DECLARE_IID(IBoschPtzController, "{C8E21C13-4ACB-4B45-A049-A7C748FF4478}");

struct IBoschModelList : IDispatch {
    STDMETHOD(Unused7)() = 0;
    // Slot 8: the model name at `index` (1-based) as a VT_BSTR.
    STDMETHOD(Item)(LONG index, VARIANT* name) = 0;
};
PTZ_DECLARE_IID(IBoschModelList, "{4C76A1EB-C222-4218-88C6-A36E1E558AD9}");

