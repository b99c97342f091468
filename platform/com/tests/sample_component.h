#pragma once
// Interfaces and identities of the sample component that the activation tests load.

#include "platform/com/unknwn.h"

struct ISample : IUnknown {
    STDMETHOD(GetValue)(LONG* value) = 0;
    STDMETHOD(SetValue)(LONG value) = 0;
};
PTZ_DECLARE_IID(ISample, "{2E8C6F10-5B7A-4C3D-9E21-7A1B3C4D5E01}");

// Served by the helper object the sample wraps, reached through delegation.
struct ISampleHelper : IUnknown {
    STDMETHOD_(LONG, HelperId)() = 0;
};
PTZ_DECLARE_IID(ISampleHelper, "{2E8C6F10-5B7A-4C3D-9E21-7A1B3C4D5E02}");

// Writes a standard object reference to itself with the component's own runtime.
struct ISampleMarshaler : IUnknown {
    STDMETHOD(MarshalSelf)(IStream* stream) = 0;
};
PTZ_DECLARE_IID(ISampleMarshaler, "{2E8C6F10-5B7A-4C3D-9E21-7A1B3C4D5E03}");

inline constexpr CLSID CLSID_Sample = MakeGuid("{2E8C6F10-5B7A-4C3D-9E21-7A1B3C4D5E10}");
inline constexpr CLSID CLSID_SampleSingleton = MakeGuid("{2E8C6F10-5B7A-4C3D-9E21-7A1B3C4D5E11}");
// Served by the class table only, not registered.
inline constexpr CLSID CLSID_SampleMarshaler = MakeGuid("{2E8C6F10-5B7A-4C3D-9E21-7A1B3C4D5E12}");
inline constexpr GUID APPID_Sample = MakeGuid("{2E8C6F10-5B7A-4C3D-9E21-7A1B3C4D5E20}");
inline constexpr GUID LIBID_Sample = MakeGuid("{2E8C6F10-5B7A-4C3D-9E21-7A1B3C4D5E30}");

inline constexpr const char16_t* kSampleProgId = u"ComTest.Sample.1";
inline constexpr const char16_t* kSampleVersionIndependentProgId = u"ComTest.Sample";
inline constexpr const char16_t* kSingletonProgId = u"ComTest.Singleton.1";
inline constexpr LONG kHelperId = 4711;
