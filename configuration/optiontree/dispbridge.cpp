/*
 * Lets JavaScript in a QJSEngine use COM automation objects through IDispatch. Install runs a glue
 * script that hands back the functions for making proxies, and the script side then knows an
 * object only by an integer handle, which the bridge maps to a counted reference. A member read
 * goes from the proxy to lookup and then invoke, a write goes to put, and ToVariant and
 * FromVariant convert values at that border. Objects returned from calls get temporary handles,
 * which stay until they are released in bulk. Install has to succeed before Wrap is used, and
 * Detach drops the script values and the handles together.
 */
#include "configuration/optiontree/dispbridge.h"

#include <cmath>
#include <limits>

#include <QJSEngine>

#include "platform/com/bstr.h"
#include "platform/com/typeinfo.h"
#include "platform/com/variant.h"

namespace ScriptSite::ScriptSiteDetail {

namespace {

// The script side. A Proxy per object: reading a member looks it up once per type
// (unknown names throw), properties are read at once, methods come back as functions;
// writing a member puts the property. The global proxy sits behind the global object, so
// names the global object lacks are looked up in the global-members items (after the
// object prototype's own members), and unknown ones are not defined.
constexpr char kGlue[] = R"JS(
(function (bridge, global) {
    // The bridge's methods, taken once: each read of a method from the bridge object makes
    // a new function.
    var invoke = bridge.invoke, lookup = bridge.lookup, globalLookup = bridge.globalLookup, put = bridge.put;
    // Proxies answer their handle under a symbol only this closure holds.
    var key = Symbol('handle');
    // Member lookups per type (objects of one type share them), or per object for objects
    // without type information (type 0).
    var typeCaches = Object.create(null);
    var globalCache = Object.create(null);
    function fail(name) {
        throw new TypeError("Object doesn't support property or method '" + name + "'");
    }
    function result(r) {
        return Array.isArray(r) ? wrap(r[0], r[1]) : r;
    }
    // Arrow functions: no prototype object to allocate per call.
    function call(h, id, name) {
        return (...args) => result(invoke(h, id, 3, args, name));
    }
    function member(target, name) {
        var m = target.cache[name];
        if (m === undefined) {
            m = lookup(target.h, name);
            target.cache[name] = m;
        }
        return m;
    }
    // One handler for every object; the proxy's target carries the handle and the cache
    // and stays hidden (no own keys or descriptors show through).
    var handler = {
        get: (target, name) => {
            if (name === key)
                return target.h;
            if (typeof name !== 'string')
                return undefined;
            var m = member(target, name);
            if (m === null)
                fail(name);
            if (m[1] === 2)
                return result(invoke(target.h, m[0], 2, [], name));
            return call(target.h, m[0], name);
        },
        set: (target, name, value) => {
            if (typeof name !== 'string')
                fail(String(name));
            put(target.h, name, value);
            return true;
        },
        has: (target, name) => typeof name === 'string' && member(target, name) !== null,
        defineProperty: (target, name) => fail(String(name)),
        deleteProperty: (target, name) => fail(String(name)),
        getOwnPropertyDescriptor: () => undefined,
        ownKeys: () => [],
        getPrototypeOf: () => null,
        setPrototypeOf: () => false
    };
    function wrap(h, type) {
        var target = Object.create(null);
        target.h = h;
        target.cache = type > 0 ? (typeCaches[type] || (typeCaches[type] = Object.create(null))) : Object.create(null);
        return new Proxy(target, handler);
    }
    function handleOf(value) {
        var h = value[key];
        return typeof h === 'number' ? h : -1;
    }
    function globalMember(name) {
        var m = globalCache[name];
        if (m === undefined) {
            m = globalLookup(name);
            globalCache[name] = m;
        }
        return m;
    }
    function resetGlobals() {
        globalCache = Object.create(null);
    }
    var proto = Object.getPrototypeOf(global);
    var globals = new Proxy(Object.create(null), {
        get: (target, name) => {
            if (typeof name !== 'string' || name in proto)
                return proto[name];
            var m = globalMember(name);
            if (m === null)
                throw new ReferenceError(name + " is not defined");
            if (m[2] === 2)
                return result(invoke(m[0], m[1], 2, [], name));
            return m[3] || (m[3] = call(m[0], m[1], name));
        },
        has: (target, name) => name in proto || (typeof name === 'string' && globalMember(name) !== null),
        getPrototypeOf: () => proto
    });
    Object.setPrototypeOf(global, globals);
    return [wrap, handleOf, resetGlobals];
})
)JS";

// The cast to unsigned keeps a failure code, which is negative as an HRESULT, from printing with a
// minus sign; padding to eight digits gives for example 0x80020006 for DISP_E_UNKNOWNNAME.
QString HexCode(HRESULT hr)
{
    return QStringLiteral("0x%1").arg(static_cast<quint32>(hr), 8, 16, QLatin1Char('0'));
}

// The QString constructor copies the characters, so callers may free the BSTR as soon as this
// returns; Throw and FromVariant depend on that.
QString ToQ(BSTR text)
{
    const std::u16string_view view = BstrView(text);
    return QString(reinterpret_cast<const QChar*>(view.data()), static_cast<qsizetype>(view.size()));
}

}   // namespace

CDispatchBridge::CDispatchBridge(QJSEngine& engine)
    : m_engine(engine)
{
}

CDispatchBridge::~CDispatchBridge() = default;

bool CDispatchBridge::Install()
{
    // The engine must not take the bridge over: the site owns it.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    // The script text is one parenthesized function expression, so evaluating it only yields the
    // factory; nothing is hooked up until the factory is called.
    const QJSValue factory = m_engine.evaluate(QString::fromLatin1(kGlue));
    if (factory.isError() || !factory.isCallable())
        return false;
    // This call also replaces the prototype of the global object with the globals proxy, so it
    // changes the engine as well as returning the functions.
    const QJSValue pair = factory.call({m_engine.newQObject(this), m_engine.globalObject()});
    if (pair.isError() || !pair.isArray())
        return false;
    // The indexes follow the order of the array the glue script returns: wrap, handleOf,
    // resetGlobals. Change both places together.
    m_wrap = pair.property(0);
    m_handleOf = pair.property(1);
    m_resetGlobals = pair.property(2);
    return m_wrap.isCallable() && m_handleOf.isCallable() && m_resetGlobals.isCallable();
}

// Proxies the script still holds stay harmless afterwards: their handles no longer resolve, so
// lookup, invoke and put throw. The type numbers and per-type member caches are kept, as they hold
// no object references.
void CDispatchBridge::Detach()
{
    m_wrap = QJSValue();
    m_handleOf = QJSValue();
    m_resetGlobals = QJSValue();
    m_pair = QJSValue();
    m_handles.clear();
    m_globals.clear();
}

// Numbers only count upward, so a stale proxy cannot reach an object added later. The same object
// added twice gets two handles, and its two proxies do not compare equal in script.
int CDispatchBridge::AddHandle(IDispatch* object, bool permanent)
{
    const int handle = m_next++;
    SHandle& entry = m_handles[handle];
    entry.object = object;
    entry.permanent = permanent;
    entry.type = TypeKeyOf(object);
    return handle;
}

// Also takes the handle off the global list, which empties the script's cache of global names;
// entries there would otherwise still point at the erased handle.
void CDispatchBridge::ReleaseHandle(int handle)
{
    m_handles.erase(handle);
    SetGlobalMembers(handle, false);
}

// Erasing an entry gives up the bridge's reference to the object. A proxy for it that the script
// has kept throws at its next call into the bridge.
void CDispatchBridge::ReleaseTemporaries()
{
    std::erase_if(m_handles, [](const auto& entry) { return !entry.second.permanent; });
}

void CDispatchBridge::SetGlobalMembers(int handle, bool global)
{
    // Removing first keeps a handle from being listed twice. Adding one that is already listed
    // moves it to the end, which matters because globalLookup takes the first match.
    std::erase(m_globals, handle);
    if (global)
        m_globals.push_back(handle);
    // The script caches hits and misses alike, so without the reset a name found missing earlier
    // would stay undefined after the object that has it is added. Before Install and after Detach
    // there is no function to call.
    if (m_resetGlobals.isCallable())
        (void)m_resetGlobals.call();
}

// A handle that does not resolve is wrapped with type 0, so it gets a cache of its own, and the
// proxy throws when it is used.
QJSValue CDispatchBridge::Wrap(int handle)
{
    const SHandle* entry = Find(handle);
    return m_wrap.call({QJSValue(handle), QJSValue(entry ? entry->type : 0)});
}

// Turns the GUID of the object's type information into a small positive number, the key for
// sharing member lookups. 0 means no usable GUID, and such objects each keep their own cache,
// since nothing shows that two of them have the same members.
int CDispatchBridge::TypeKeyOf(IDispatch* object)
{
    ComPtr<ITypeInfo> info;
    if (!object || FAILED(object->GetTypeInfo(0, LOCALE_SYSTEM_DEFAULT, &info)) || !info)
        return 0;
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr)) || !attr)
        return 0;
    // Copied out because attr may not be read after ReleaseTypeAttr.
    const GUID guid = attr->guid;
    info->ReleaseTypeAttr(attr);
    if (guid == GUID_NULL)
        return 0;
    // The size is taken before the insertion, so the first GUID gets 1, the second 2, and 0 stays
    // free for untyped objects. For a known GUID the new number is discarded and the stored one
    // returned.
    const auto [it, added] = m_typeKeys.try_emplace(guid, static_cast<int>(m_typeKeys.size()) + 1);
    return it->second;
}

int CDispatchBridge::HandleOf(const QJSValue& value)
{
    // The script function reads a property of the value, which would throw for undefined or null,
    // so only objects are passed on. Ordinary objects lack the private symbol and come back as -1.
    if (!value.isObject() || !m_handleOf.isCallable())
        return -1;
    const QJSValue handle = m_handleOf.call({value});
    return handle.isNumber() ? handle.toInt() : -1;
}

CDispatchBridge::SHandle* CDispatchBridge::Find(int handle)
{
    const auto it = m_handles.find(handle);
    return it == m_handles.end() ? nullptr : &it->second;
}

// Returns 2 for a property that is read at once and 1 for a member that is called. A property
// getter with parameters counts as 1, so an indexed property works as obj.Item(3). Without type
// information the answer is 1 as well.
int CDispatchBridge::KindOf(IDispatch* object, DISPID id)
{
    ComPtr<ITypeInfo> info;
    if (FAILED(object->GetTypeInfo(0, LOCALE_SYSTEM_DEFAULT, &info)) || !info)
        return 1;
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr)) || !attr)
        return 1;
    int kind = 0;
    for (UINT i = 0; i < attr->cFuncs && kind == 0; ++i) {
        FUNCDESC* desc = nullptr;
        if (FAILED(info->GetFuncDesc(i, &desc)) || !desc)
            continue;
        // One id can have several descriptions, such as a getter and a setter. A setter leaves
        // kind at 0, so the search goes on to the getter.
        if (desc->memid == id) {
            if (desc->invkind == INVOKE_PROPERTYGET && desc->cParams == 0)
                kind = 2;
            else if (desc->invkind == INVOKE_FUNC || desc->invkind == INVOKE_PROPERTYGET)
                kind = 1;
        }
        info->ReleaseFuncDesc(desc);
    }
    info->ReleaseTypeAttr(attr);
    // A member the type information does not describe is called.
    return kind == 0 ? 1 : kind;
}

// Resolves a name to its id and kind, asking the object only the first time. Misses are stored
// too, under DISPID_UNKNOWN, and come back as false. With a type above 0 the answer is shared by
// all handles of that type, which assumes that they have the same members and ids.
bool CDispatchBridge::Member(SHandle& entry, const QString& name, SMember& member)
{
    std::map<QString, SMember>& cache = entry.type > 0 ? m_typeMembers[entry.type] : entry.members;
    const auto it = cache.find(name);
    if (it != cache.end()) {
        member = it->second;
        return member.id != DISPID_UNKNOWN;
    }
    // GetIDsOfNames takes a pointer to writable characters, while utf16() gives read-only ones,
    // hence the copy.
    std::u16string wide(reinterpret_cast<const char16_t*>(name.utf16()), static_cast<std::size_t>(name.size()));
    LPOLESTR names[] = {wide.data()};
    DISPID id = DISPID_UNKNOWN;
    member = SMember{};
    if (SUCCEEDED(entry.object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)) && id != DISPID_UNKNOWN) {
        member.id = id;
        member.kind = KindOf(entry.object.Get(), id);
    }
    cache[name] = member;
    return member.id != DISPID_UNKNOWN;
}

// Gives the script [id, kind], or null for an unknown name. It has to be null and not undefined,
// because the script's cache takes undefined to mean not looked up yet.
QJSValue CDispatchBridge::lookup(int handle, const QString& name)
{
    SHandle* entry = Find(handle);
    if (!entry) {
        Throw(name, E_HANDLE);
        return QJSValue();
    }
    SMember member;
    if (!Member(*entry, name, member))
        return QJSValue(QJSValue::NullValue);
    QJSValue result = m_engine.newArray(2);
    result.setProperty(0, QJSValue(static_cast<int>(member.id)));
    result.setProperty(1, QJSValue(member.kind));
    return result;
}

QJSValue CDispatchBridge::globalLookup(const QString& name)
{
    // Handles are tried in the order they were added, so when two global objects share a name the
    // earlier one wins. Handles that no longer resolve are passed over.
    for (const int handle : m_globals) {
        SHandle* entry = Find(handle);
        SMember member;
        if (!entry || !Member(*entry, name, member))
            continue;
        // The script keeps this array in its cache and stores the function it makes for a method
        // in a fourth slot, so repeated reads of a global method give the same function.
        QJSValue result = m_engine.newArray(3);
        result.setProperty(0, QJSValue(handle));
        result.setProperty(1, QJSValue(static_cast<int>(member.id)));
        result.setProperty(2, QJSValue(member.kind));
        return result;
    }
    return QJSValue(QJSValue::NullValue);
}

// throwError only records the exception; it is raised in the script once the C++ call returns.
// Callers therefore have to leave by themselves after calling this.
void CDispatchBridge::Throw(const QString& what, HRESULT hr, const EXCEPINFO* info)
{
    QString message;
    if (hr == E_HANDLE)
        message = QStringLiteral("'%1': the object is no longer available").arg(what);
    else if (info && info->bstrDescription && SysStringLen(info->bstrDescription) > 0)
        message = QStringLiteral("'%1' failed: %2 (%3)").arg(what, ToQ(info->bstrDescription), HexCode(hr));
    else
        message = QStringLiteral("'%1' failed (%2)").arg(what, HexCode(hr));
    m_engine.throwError(message);
}

// Serves both property reads (flags 2, no arguments) and method calls (flags 3, method or property
// get, as some members answer only to one of them). The name is used just for error messages.
QJSValue CDispatchBridge::invoke(int handle, int dispid, int flags, const QJSValue& args, const QString& name)
{
    SHandle* entry = Find(handle);
    if (!entry) {
        Throw(name, E_HANDLE);
        return QJSValue();
    }
    const int count = args.property(QStringLiteral("length")).toInt();
    // 64 arguments still pass; 65 fail with DISP_E_BADPARAMCOUNT before anything is allocated.
    if (count < 0 || count > 64) {
        Throw(name, DISP_E_BADPARAMCOUNT);
        return QJSValue();
    }
    // Dispatch arguments come last-first.
    std::vector<VARIANT> arguments(static_cast<std::size_t>(count));
    // All slots are initialized up front because the conversion below can stop early, while the
    // cleanup clears every slot.
    for (VARIANT& v : arguments)
        VariantInit(&v);
    HRESULT hr = S_OK;
    // With three arguments, the first goes to slot 2 and the last to slot 0. A failed conversion
    // ends the loop, and its code is thrown without calling the object.
    for (int i = 0; i < count && SUCCEEDED(hr); ++i)
        hr = ToVariant(args.property(static_cast<quint32>(i)), arguments[static_cast<std::size_t>(count - 1 - i)]);
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO info{};
    if (SUCCEEDED(hr)) {
        DISPPARAMS params{arguments.data(), nullptr, static_cast<UINT>(count), 0};
        UINT argErr = 0;
        // The object may release this entry (and with it the last reference) from inside.
        ComPtr<IDispatch> object = entry->object;
        hr = object->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, static_cast<WORD>(flags), &params, &result, &info,
                            &argErr);
    }
    for (VARIANT& v : arguments)
        VariantClear(&v);
    QJSValue value;
    if (FAILED(hr))
        Throw(name, hr, &info);
    else
        value = FromVariant(result);
    // Freed only after Throw has built its message from the description. The strings start out
    // null through info{}, and SysFreeString accepts null.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    VariantClear(&result);
    return value;
}

// Success and failure both return undefined; a failure reaches the script as the exception Throw
// records. An unknown name is an error here, so assigning never creates a member.
QJSValue CDispatchBridge::put(int handle, const QString& name, const QJSValue& value)
{
    SHandle* entry = Find(handle);
    if (!entry) {
        Throw(name, E_HANDLE);
        return QJSValue();
    }
    SMember member;
    if (!Member(*entry, name, member)) {
        Throw(name, DISP_E_UNKNOWNNAME);
        return QJSValue();
    }
    VARIANT argument;
    VariantInit(&argument);
    HRESULT hr = ToVariant(value, argument);
    EXCEPINFO info{};
    if (SUCCEEDED(hr)) {
        // A property put must pass its new value as an argument named DISPID_PROPERTYPUT, which is
        // why both counts in params are 1. Object values are put the same way, and no result is
        // requested.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{&argument, &named, 1, 1};
        UINT argErr = 0;
        ComPtr<IDispatch> object = entry->object;
        hr = object->Invoke(member.id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, &info,
                            &argErr);
    }
    VariantClear(&argument);
    if (FAILED(hr))
        Throw(name, hr, &info);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    return QJSValue();
}

// Overwrites out without clearing it, so it must not own anything on entry. On success the caller
// owns the content and frees it with VariantClear; on failure out is still empty, and clearing it
// does no harm. Undefined becomes VT_EMPTY.
HRESULT CDispatchBridge::ToVariant(const QJSValue& value, VARIANT& out)
{
    VariantInit(&out);
    if (value.isUndefined())
        return S_OK;
    if (value.isNull()) {
        out.vt = VT_NULL;
        return S_OK;
    }
    if (value.isBool()) {
        out.vt = VT_BOOL;
        out.boolVal = value.toBool() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    if (value.isNumber()) {
        const double number = value.toNumber();
        // Whole numbers in the LONG range go out as VT_I4: 5 does, while 2.5 and 2147483648 go out
        // as VT_R8. Negative zero stays a double because an integer would lose its sign, and NaN
        // does too, since it never equals itself.
        if (std::trunc(number) == number && number >= std::numeric_limits<LONG>::min() &&
            number <= std::numeric_limits<LONG>::max() && !(number == 0 && std::signbit(number))) {
            out.vt = VT_I4;
            out.lVal = static_cast<LONG>(number);
        } else {
            out.vt = VT_R8;
            out.dblVal = number;
        }
        return S_OK;
    }
    if (value.isObject()) {
        const int handle = HandleOf(value);
        // Only proxies made by this bridge have a handle. Other objects, arrays and functions
        // included, fall through and are passed as their string form.
        if (handle >= 0) {
            SHandle* entry = Find(handle);
            if (!entry)
                return E_HANDLE;
            out.vt = VT_DISPATCH;
            out.pdispVal = entry->object.Get();
            // The caller's VariantClear releases this pointer, so the variant needs a reference of
            // its own.
            if (out.pdispVal)
                out.pdispVal->AddRef();
            return S_OK;
        }
    }
    const QString text = value.toString();
    out.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()), static_cast<UINT>(text.size()));
    if (!out.bstrVal && !text.isEmpty())
        return E_OUTOFMEMORY;
    // Set only after the allocation has succeeded, so a failed conversion does not leave a string
    // type behind.
    out.vt = VT_BSTR;
    return S_OK;
}

// Converts without taking ownership; the caller still clears the variant. Types without a case of
// their own are tried as a number and then as text, and become undefined if neither works.
QJSValue CDispatchBridge::FromVariant(const VARIANT& value)
{
    switch (value.vt) {
    case VT_EMPTY:
        return QJSValue();
    case VT_NULL:
        return QJSValue(QJSValue::NullValue);
    case VT_BOOL:
        // Compared with VARIANT_FALSE because objects may return 1 instead of VARIANT_TRUE (-1)
        // for true.
        return QJSValue(value.boolVal != VARIANT_FALSE);
    case VT_BSTR:
        return QJSValue(ToQ(value.bstrVal));
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        ComPtr<IDispatch> object;
        if (value.vt == VT_DISPATCH)
            object = value.pdispVal;
        else if (value.punkVal)
            (void)value.punkVal->QueryInterface(&object);
        if (!object)
            return QJSValue(QJSValue::NullValue);
        // The script side wraps [handle, type] (no call back into the engine from here).
        // One array serves every result: the script side reads it at once.
        const int handle = AddHandle(object.Get(), false);
        // Created on first use, and again after Detach has dropped it. Being an array is what
        // tells the script's result function to wrap the value, as other results are never arrays.
        if (!m_pair.isArray())
            m_pair = m_engine.newArray(2);
        m_pair.setProperty(0, QJSValue(handle));
        m_pair.setProperty(1, QJSValue(Find(handle)->type));
        return m_pair;
    }
    default:
        break;
    }
    VARIANT number;
    VariantInit(&number);
    // Covers the remaining integer and float types, and also text-free ones such as dates, which
    // arrive as their serial day number. The converted value owns no memory, so it needs no
    // clearing, unlike the text below.
    if (SUCCEEDED(VariantChangeType(&number, &value, 0, VT_R8)))
        return QJSValue(number.dblVal);
    VARIANT text;
    VariantInit(&text);
    QJSValue result;
    if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)))
        result = QJSValue(ToQ(text.bstrVal));
    VariantClear(&text);
    return result;
}

}   // namespace ScriptSite::ScriptSiteDetail
