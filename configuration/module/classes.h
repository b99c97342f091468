#pragma once
// The classes the component mhcfg serves, and how its module creates them.
//
// The module (configuration/module) owns the class-object table, the registration and the
// exported entry points; the configuration library (ptz_config) implements the classes and
// the creation functions declared here. Text nodes have no class of their own.
//
// Each creation function behaves as IClassFactory::CreateInstance of its class:
// - ppv null: E_POINTER. Otherwise *ppv is null on failure and holds one reference on success.
// - outer not null: the object is aggregated; riid must then be IID_IUnknown and *ppv receives
//   the inner (non-delegating) unknown, else CLASS_E_NOAGGREGATION.
// - an interface the object lacks: E_NOINTERFACE; no memory: E_OUTOFMEMORY.
// - never throws.
// Every live object holds one lock on the module (ComObject<T> does that; create them with CreateComInstance<T>), so DllCanUnloadNow
// answers S_FALSE while any of them lives.
// Any thread may call.

#include "platform/base/guid.h"
#include "platform/com/unknwn.h"

inline constexpr CLSID CLSID_ConfigElement = MakeGuid("{AD5549B4-A639-4BD1-A683-D0E099E4FEF8}");
inline constexpr CLSID CLSID_ConfigAttribute = MakeGuid("{01738C81-20CA-4391-92D0-1741178900F4}");
inline constexpr CLSID CLSID_ConfigRoot = MakeGuid("{219B7F3F-00C0-4397-887B-89A7FFBFF831}");
inline constexpr CLSID CLSID_OptionTreeCtrl = MakeGuid("{8AED401E-9C0B-44BD-9828-BE61D32667F3}");
inline constexpr CLSID CLSID_HTMLRenderer = MakeGuid("{8FF07562-260F-4360-B93E-7A918A439892}");

// "Configuration.ConfigRoot" and so on; the versioned ProgID adds ".1".
inline constexpr char16_t kProgIdConfigElement[] = u"Configuration.ConfigElement";
inline constexpr char16_t kProgIdConfigAttribute[] = u"Configuration.ConfigAttribute";
inline constexpr char16_t kProgIdConfigRoot[] = u"Configuration.ConfigRoot";
inline constexpr char16_t kProgIdHTMLRenderer[] = u"Configuration.HTMLRenderer";
inline constexpr char16_t kProgIdOptionTreeCtrl[] = u"Configuration.OptionTreeCtrl";

HRESULT CreateConfigRoot(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateConfigElement(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateConfigAttribute(IUnknown* outer, REFIID riid, void** ppv);
