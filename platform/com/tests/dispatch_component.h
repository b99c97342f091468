#pragma once
// Interfaces and identities of the automation test component: a dual interface with a
// property of each type the system passes, a colour, methods that check arguments, fail
// and fire, and the event interface it fires.

#include "platform/com/dispmembers.h"

struct ITestDual : IDispatch {
    STDMETHOD(get_Short)(SHORT* value) = 0;
    STDMETHOD(put_Short)(SHORT value) = 0;
    STDMETHOD(get_Long)(LONG* value) = 0;
    STDMETHOD(put_Long)(LONG value) = 0;
    STDMETHOD(get_Flag)(VARIANT_BOOL* value) = 0;
    STDMETHOD(put_Flag)(VARIANT_BOOL value) = 0;
    STDMETHOD(get_Text)(BSTR* value) = 0;
    STDMETHOD(put_Text)(BSTR value) = 0;
    STDMETHOD(get_Real)(DOUBLE* value) = 0;
    STDMETHOD(put_Real)(DOUBLE value) = 0;
    STDMETHOD(get_Unknown)(IUnknown** value) = 0;
    STDMETHOD(put_Unknown)(IUnknown* value) = 0;
    STDMETHOD(get_Object)(IDispatch** value) = 0;
    STDMETHOD(put_Object)(IDispatch* value) = 0;
    STDMETHOD(get_BackColor)(OLE_COLOR* value) = 0;
    STDMETHOD(put_BackColor)(OLE_COLOR value) = 0;
    // sum = a + b; also counts its calls, so a test sees whether the member ran.
    STDMETHOD(Add)(LONG a, LONG b, LONG* sum) = 0;
    // The text of a and, when given, of the optional b: "a" or "a,b".
    STDMETHOD(Join)(BSTR a, VARIANT b, BSTR* text) = 0;
    // how 0: returns E_INVALIDARG; how 1: throws std::runtime_error("broken on purpose").
    STDMETHOD(Fail)(LONG how) = 0;
    // Fires OnValue(a, b) to every sink.
    STDMETHOD(FireValue)(LONG a, LONG b) = 0;
    STDMETHOD(get_Calls)(LONG* count) = 0;
};
PTZ_DECLARE_IID(ITestDual, "{6C1F4A20-8D3E-4B57-A2C9-3E5F7A9B0D01}");

inline constexpr IID DIID__ITestEvents = MakeGuid("{6C1F4A20-8D3E-4B57-A2C9-3E5F7A9B0D02}");
inline constexpr CLSID CLSID_TestDispatch = MakeGuid("{6C1F4A20-8D3E-4B57-A2C9-3E5F7A9B0D10}");
inline constexpr GUID LIBID_TestDispatch = MakeGuid("{6C1F4A20-8D3E-4B57-A2C9-3E5F7A9B0D30}");

inline constexpr const char16_t* kTestDispatchProgId = u"ComTest.Dispatch.1";
inline constexpr const char16_t* kTestDispatchVersionIndependentProgId = u"ComTest.Dispatch";

enum TestDispId : DISPID {
    kIdShort = 1,
    kIdLong = 2,
    kIdFlag = 3,
    kIdText = 4,
    kIdReal = 5,
    kIdUnknown = 6,
    kIdObject = 7,
    kIdAdd = 10,
    kIdJoin = 11,
    kIdFail = 12,
    kIdFireValue = 13,
    kIdCalls = 14,
};

// Events: OnValue(a, b) and OnFlag(on), both declared with 32-bit and 16-bit integers.
inline constexpr DISPID kIdOnValue = 1;
inline constexpr DISPID kIdOnFlag = 2;
inline constexpr DispMember kTestEventMembers[] = {
    DispEvent<kDispI4, kDispI4>(u"OnValue", kIdOnValue),
    DispEvent<kDispBool>(u"OnFlag", kIdOnFlag),
};
inline constexpr DispInterface kTestEvents =
    MakeDispInterface(DIID__ITestEvents, u"_ITestEvents", u"_ITestEvents Interface", false, kTestEventMembers);
