#pragma once
// Member tables: one description of a dispatch interface drives IDispatch (dispimpl.h), its
// type information (disptypeinfo.h) and, for event interfaces, the host's sinks
// (dispsink.h).
//
// A class with a dual interface lists its members in a map; each entry names the C++
// method the call reaches, the dispid and the declared types:
//
//     BEGIN_DISP_MAP(CRotator2, IRotator2, u"IRotator2 Interface", true)
//         DISP_PROPGET(u"PushedBtn", 1, get_PushedBtn, kDispI2)
//         DISP_PROPPUT(u"PushedBtn", 1, put_PushedBtn, kDispI2)
//         DISP_PROPPUT(u"BackColor", DISPID_BACKCOLOR, put_BackColor, kDispColor)
//         DISP_METHOD(u"RunProg", 1, RunProg, kDispBool, kDispBstr)   // result, then parameters
//     END_DISP_MAP()
//
// The C++ signature must fit the declared types, checked at compile time: a getter takes
// T*, a setter T, a method its parameters in order and, when it declares a result, a T* last.
// Arguments reach the method coerced to their declared types and owned by the caller (copy
// what must outlive the call); BSTR and interface results belong to the caller, as COM has it.
//
// An event interface is described the same way, without methods:
//
//     inline constexpr DispMember kRotatorEvents[] = {
//         DispEvent<kDispI4>(u"OnBtnPushed", 1), ...};
//     inline constexpr DispInterface kRotatorEventsInfo =
//         MakeDispInterface(DIID__IRotator2Events, u"_IRotator2Events", u"...", false, kRotatorEvents);

#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"

using OLE_COLOR = DWORD;

inline constexpr DISPID DISPID_BACKCOLOR = -501;
inline constexpr DISPID DISPID_ENABLED = -514;

// A declared type: a VARTYPE and how arguments of it are taken.
inline constexpr BYTE kDispFlagOptional = 0x1;   // VT_VARIANT that the caller may leave out
inline constexpr BYTE kDispFlagColor = 0x2;      // OLE_COLOR: the 32 bits are taken as they are

struct DispType {
    VARTYPE vt = VT_EMPTY;
    BYTE flags = 0;
};

inline constexpr DispType kDispVoid{};   // no result
inline constexpr DispType kDispI1{VT_I1};
inline constexpr DispType kDispUI1{VT_UI1};
inline constexpr DispType kDispI2{VT_I2};
inline constexpr DispType kDispUI2{VT_UI2};
inline constexpr DispType kDispI4{VT_I4};
inline constexpr DispType kDispUI4{VT_UI4};
inline constexpr DispType kDispR4{VT_R4};
inline constexpr DispType kDispR8{VT_R8};
inline constexpr DispType kDispBool{VT_BOOL};
inline constexpr DispType kDispBstr{VT_BSTR};
inline constexpr DispType kDispUnknown{VT_UNKNOWN};
inline constexpr DispType kDispDispatch{VT_DISPATCH};
inline constexpr DispType kDispVariant{VT_VARIANT};
inline constexpr DispType kDispColor{VT_UI4, kDispFlagColor};

// An optional parameter: a VARIANT that is VT_ERROR / DISP_E_PARAMNOTFOUND when left out.
// Optional parameters come last.
constexpr DispType DispOptional(DispType t)
{
    t.flags |= kDispFlagOptional;
    return t;
}

enum class DispKind : BYTE { Method, PropGet, PropPut, PropPutRef };

inline constexpr UINT kDispMaxParams = 8;

// Calls the member on self with args coerced to the declared types, in declared order.
// result is nullptr when the caller wants none (the thunk then frees what it got).
using DispCallFn = HRESULT (*)(void* self, VARIANT* args, VARIANT* result);

struct DispMember {
    const char16_t* name;
    DISPID dispid;
    DispKind kind;
    DispType result;
    BYTE paramCount;
    DispType params[kDispMaxParams];
    DispCallFn call;   // nullptr in event descriptions
};

struct DispInterface {
    const IID* iid;
    const char16_t* name;   // such as "IRotator2"
    const char16_t* doc;    // such as "IRotator2 Interface"
    bool dual;              // a dual interface; false for a dispatch-only (event) interface
    const DispMember* members;
    UINT count;
};

template <std::size_t N>
constexpr DispInterface MakeDispInterface(const IID& iid, const char16_t* name, const char16_t* doc, bool dual,
                                          const DispMember (&members)[N])
{
    return DispInterface{&iid, name, doc, dual, members, UINT(N)};
}

// A creatable class as its type information shows it.
struct DispCoClass {
    const CLSID* clsid;
    const char16_t* name;                  // such as "Rotator2"
    const char16_t* doc;                   // such as "Rotator2 Class"
    const DispInterface* defaultInterface;
    const DispInterface* defaultSource;    // nullptr: the class fires no events
};

// The number of leading parameters a caller must pass (optional ones come last).
constexpr UINT DispRequiredParams(const DispMember& m)
{
    UINT n = 0;
    while (n < m.paramCount && !(m.params[n].flags & kDispFlagOptional))
        ++n;
    return n;
}

namespace disp_detail {

template <class M>
struct MemberFn;
template <class C, class... A>
struct MemberFn<HRESULT (C::*)(A...)> {
    using Args = std::tuple<A...>;
    static constexpr std::size_t kArity = sizeof...(A);
};

// Whether the C++ type T carries values of the declared VARTYPE.
template <class T>
constexpr bool Holds(DispType t)
{
    const VARTYPE vt = t.vt;
    if (t.flags & kDispFlagOptional)
        return vt == VT_VARIANT && std::is_same_v<T, VARIANT>;
    if constexpr (std::is_same_v<T, SHORT>)
        return vt == VT_I2 || vt == VT_BOOL;
    else if constexpr (std::is_same_v<T, USHORT>)
        return vt == VT_UI2;
    else if constexpr (std::is_same_v<T, LONG>)
        return vt == VT_I4 || vt == VT_INT || vt == VT_ERROR;
    else if constexpr (std::is_same_v<T, ULONG>)
        return vt == VT_UI4 || vt == VT_UINT;
    else if constexpr (std::is_same_v<T, CHAR>)
        return vt == VT_I1;
    else if constexpr (std::is_same_v<T, BYTE>)
        return vt == VT_UI1;
    else if constexpr (std::is_same_v<T, FLOAT>)
        return vt == VT_R4;
    else if constexpr (std::is_same_v<T, DOUBLE>)
        return vt == VT_R8 || vt == VT_DATE;
    else if constexpr (std::is_same_v<T, BSTR>)
        return vt == VT_BSTR;
    else if constexpr (std::is_same_v<T, IUnknown*>)
        return vt == VT_UNKNOWN;
    else if constexpr (std::is_same_v<T, IDispatch*>)
        return vt == VT_DISPATCH;
    else if constexpr (std::is_same_v<T, VARIANT>)
        return vt == VT_VARIANT;
    else
        return false;
}

// The value of an argument already coerced to the declared type; the VARIANT keeps it.
template <class T>
T Take(VARIANT& v)
{
    if constexpr (std::is_same_v<T, SHORT>)
        return v.vt == VT_BOOL ? v.boolVal : v.iVal;
    else if constexpr (std::is_same_v<T, USHORT>)
        return v.uiVal;
    else if constexpr (std::is_same_v<T, LONG>)
        return v.vt == VT_INT ? v.intVal : v.vt == VT_ERROR ? v.scode : v.lVal;
    else if constexpr (std::is_same_v<T, ULONG>)
        return v.vt == VT_UINT ? v.uintVal : v.ulVal;
    else if constexpr (std::is_same_v<T, CHAR>)
        return v.cVal;
    else if constexpr (std::is_same_v<T, BYTE>)
        return v.bVal;
    else if constexpr (std::is_same_v<T, FLOAT>)
        return v.fltVal;
    else if constexpr (std::is_same_v<T, DOUBLE>)
        return v.vt == VT_DATE ? v.date : v.dblVal;
    else if constexpr (std::is_same_v<T, BSTR>)
        return v.bstrVal;
    else if constexpr (std::is_same_v<T, IUnknown*>)
        return v.punkVal;
    else if constexpr (std::is_same_v<T, IDispatch*>)
        return v.pdispVal;
    else
        return v;   // VARIANT: a shallow view, still owned by the argument list
}

// A value a member returned: into *result as the declared type, or freed when the caller
// asked for none.
template <class T>
void Give(T& value, VARTYPE vt, VARIANT* result)
{
    if constexpr (std::is_same_v<T, VARIANT>) {
        if (result)
            *result = value;
        else
            VariantClear(&value);
        return;
    } else {
        if (!result) {
            if constexpr (std::is_same_v<T, BSTR>)
                SysFreeString(value);
            else if constexpr (std::is_same_v<T, IUnknown*> || std::is_same_v<T, IDispatch*>) {
                if (value)
                    value->Release();
            }
            return;
        }
        VariantInit(result);
        result->vt = vt;
        if constexpr (std::is_same_v<T, SHORT>) {
            if (vt == VT_BOOL)
                result->boolVal = value;
            else
                result->iVal = value;
        } else if constexpr (std::is_same_v<T, USHORT>) {
            result->uiVal = value;
        } else if constexpr (std::is_same_v<T, LONG>) {
            if (vt == VT_INT)
                result->intVal = value;
            else if (vt == VT_ERROR)
                result->scode = value;
            else
                result->lVal = value;
        } else if constexpr (std::is_same_v<T, ULONG>) {
            if (vt == VT_UINT)
                result->uintVal = value;
            else
                result->ulVal = value;
        } else if constexpr (std::is_same_v<T, CHAR>) {
            result->cVal = value;
        } else if constexpr (std::is_same_v<T, BYTE>) {
            result->bVal = value;
        } else if constexpr (std::is_same_v<T, FLOAT>) {
            result->fltVal = value;
        } else if constexpr (std::is_same_v<T, DOUBLE>) {
            if (vt == VT_DATE)
                result->date = value;
            else
                result->dblVal = value;
        } else if constexpr (std::is_same_v<T, BSTR>) {
            result->bstrVal = value;
        } else if constexpr (std::is_same_v<T, IUnknown*>) {
            result->punkVal = value;
        } else if constexpr (std::is_same_v<T, IDispatch*>) {
            result->pdispVal = value;
        }
    }
}

template <class T>
void InitOut(T& value)
{
    if constexpr (std::is_same_v<T, VARIANT>)
        VariantInit(&value);
    else
        value = T{};
}

template <class Class, auto Method, DispType Result, DispType... Params, std::size_t... I>
HRESULT CallIndexed(Class* self, [[maybe_unused]] VARIANT* args, VARIANT* result, std::index_sequence<I...>)
{
    using Fn = MemberFn<decltype(Method)>;
    using Args = typename Fn::Args;
    [[maybe_unused]] constexpr std::array<DispType, sizeof...(Params)> kParams{Params...};
    static_assert((Holds<std::tuple_element_t<I, Args>>(kParams[I]) && ...),
                  "a parameter's C++ type does not carry its declared VARTYPE");
    if constexpr (Result.vt == VT_EMPTY) {
        static_assert(Fn::kArity == sizeof...(Params), "the method's parameter count differs from the table");
        return (self->*Method)(Take<std::tuple_element_t<I, Args>>(args[I])...);
    } else {
        static_assert(Fn::kArity == sizeof...(Params) + 1, "a method with a result takes a pointer to it last");
        using OutPtr = std::tuple_element_t<sizeof...(Params), Args>;
        static_assert(std::is_pointer_v<OutPtr>, "a method with a result takes a pointer to it last");
        using Out = std::remove_pointer_t<OutPtr>;
        static_assert(Holds<Out>(DispType{Result.vt, 0}), "the result's C++ type does not carry its declared VARTYPE");
        Out out;
        InitOut(out);
        const HRESULT hr = (self->*Method)(Take<std::tuple_element_t<I, Args>>(args[I])..., &out);
        if (SUCCEEDED(hr))
            Give(out, Result.vt, result);
        return hr;
    }
}

template <class Class, auto Method, DispType Result, DispType... Params>
HRESULT Call(void* self, VARIANT* args, VARIANT* result)
{
    static_assert(sizeof...(Params) <= kDispMaxParams, "too many parameters for a member table entry");
    return CallIndexed<Class, Method, Result, Params...>(static_cast<Class*>(self), args, result,
                                                          std::make_index_sequence<sizeof...(Params)>{});
}

template <DispType... Params>
constexpr DispMember Describe(const char16_t* name, DISPID dispid, DispKind kind, DispType result, DispCallFn call)
{
    static_assert(sizeof...(Params) <= kDispMaxParams, "too many parameters for a member table entry");
    return DispMember{name, dispid, kind, result, BYTE(sizeof...(Params)), {Params...}, call};
}

}   // namespace disp_detail

// Table entries. Class is the class the table belongs to (the object Invoke is called on).
template <class Class, auto Method, DispType Result, DispType... Params>
constexpr DispMember DispMethod(const char16_t* name, DISPID dispid)
{
    return disp_detail::Describe<Params...>(name, dispid, DispKind::Method, Result,
                                            &disp_detail::Call<Class, Method, Result, Params...>);
}

template <class Class, auto Method, DispType Type>
constexpr DispMember DispPropGet(const char16_t* name, DISPID dispid)
{
    return disp_detail::Describe<>(name, dispid, DispKind::PropGet, Type, &disp_detail::Call<Class, Method, Type>);
}

template <class Class, auto Method, DispType Type>
constexpr DispMember DispPropPut(const char16_t* name, DISPID dispid)
{
    return disp_detail::Describe<Type>(name, dispid, DispKind::PropPut, kDispVoid,
                                       &disp_detail::Call<Class, Method, kDispVoid, Type>);
}

template <class Class, auto Method, DispType Type>
constexpr DispMember DispPropPutRef(const char16_t* name, DISPID dispid)
{
    return disp_detail::Describe<Type>(name, dispid, DispKind::PropPutRef, kDispVoid,
                                       &disp_detail::Call<Class, Method, kDispVoid, Type>);
}

// An event: a method of a source interface, described for type information and sinks.
template <DispType... Params>
constexpr DispMember DispEvent(const char16_t* name, DISPID dispid)
{
    return disp_detail::Describe<Params...>(name, dispid, DispKind::Method, kDispVoid, nullptr);
}

// The map a class gives DispatchImpl (dispimpl.h): static const DispInterface& DispMap().
#define BEGIN_DISP_MAP(Class, Itf, docText, isDual)                                          \
    static const DispInterface& DispMap()                                                   \
    {                                                                                       \
        using DispMapClass_ = Class;                                                        \
        static constexpr const IID* kDispIid_ = &IIDOf<Itf>();                               \
        static constexpr const char16_t* kDispName_ = u"" #Itf;                             \
        static constexpr const char16_t* kDispDoc_ = docText;                               \
        static constexpr bool kDispDual_ = isDual;                                          \
        static constexpr DispMember kDispMembers_[] = {

#define DISP_PROPGET(name, dispid, fn, type) DispPropGet<DispMapClass_, &DispMapClass_::fn, type>(name, dispid),
#define DISP_PROPPUT(name, dispid, fn, type) DispPropPut<DispMapClass_, &DispMapClass_::fn, type>(name, dispid),
#define DISP_PROPPUTREF(name, dispid, fn, type) DispPropPutRef<DispMapClass_, &DispMapClass_::fn, type>(name, dispid),
#define DISP_METHOD(name, dispid, fn, result, ...)                                           \
    DispMethod<DispMapClass_, &DispMapClass_::fn, result __VA_OPT__(, ) __VA_ARGS__>(name, dispid),

#define END_DISP_MAP()                                                                      \
        };                                                                                  \
        static constexpr DispInterface kDispInterface_ =                                    \
            MakeDispInterface(*kDispIid_, kDispName_, kDispDoc_, kDispDual_, kDispMembers_); \
        return kDispInterface_;                                                             \
    }
