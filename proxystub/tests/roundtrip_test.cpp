// Every method of every synchronous interface through its typed proxy, the in-test channel,
// the stub and a fake object, and back. Arguments come from the method's description: the
// fake checks every in value and fills every out value, the caller checks what came back.
// Each method runs twice: with unique pointers set, and with them null.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/marshal.h"
#include "platform/com/taskmem.h"
#include "proxystub/qvrpslists.h"
#include "proxystub/qvrpstables.h"
#include "proxystub/tests/loopchannel.h"

namespace qvrps_roundtrip {

using qvrps_testing::LoopChannel;

// Answers every IID with itself: stands for any interface pointer that crosses.
class AnyObject final : public IUnknown {
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid == IIDOf<IMarshal>())   // marshalled by the standard marshaler
            return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        // The count is kept in a local because the member no longer exists after the delete.
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }

private:
    std::atomic<ULONG> m_refs{1};
};

// The index goes into the first field, so each position has its own GUID and swapped arguments
// show up: ArgGuid(1) starts with 0x5101.
GUID ArgGuid(std::size_t i) { return GUID{0x5100u + ULONG(i), 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}; }
// Appends a single digit, so index 2 with in gives in2; positions above 9 would give other
// characters than digits.
std::u16string ArgText(const char16_t* what, std::size_t i) { return what + std::u16string(1, char16_t(u'0' + i)); }

// Whether argument i is the GUID of an iid_is out pointer (it must name a real interface).
bool IsIidLink(const std::vector<ParamDesc>& ps, std::size_t i)
{
    // The link of an iid_is parameter is the position of the argument that holds its IID.
    for (const ParamDesc& d : ps)
        if (d.kind == WireKind::IidIs && d.link == int(i))
            return true;
    return false;
}

// Whether argument i carries the transmitted count of a caller array.
bool IsLength(const std::vector<ParamDesc>& ps, std::size_t i)
{
    // For a caller array, length names the argument that returns the number of elements filled, as
    // distinct from link, which names the number requested.
    for (const ParamDesc& d : ps)
        if (d.kind == WireKind::Qwords && d.length == int(i))
            return true;
    return false;
}

// The count argument that sizes an in array, or the caller-array size.
LONG CountFor(const std::vector<ParamDesc>& ps, std::size_t i)
{
    // Three matches the byte and DWORD arrays in CallArgs and the arrays that Serve allocates.
    // Four is the size asked of a caller array, within the eight elements of storage. The result
    // -1 means the argument is no count and carries an ordinary test value.
    for (const ParamDesc& d : ps)
        if (d.link == int(i) && (d.kind == WireKind::Bytes || d.kind == WireKind::Dwords))
            return 3;
        else if (d.link == int(i) && d.kind == WireKind::Qwords)
            return 4;
    return -1;
}

// The server half: checks the in values and fills the outs.
struct Expect {
    int variant = 0;   // 1: unique pointers null
    std::string failure;
    int calls = 0;

    // Keeps the first mismatch and ignores later ones, which may just follow from it. The test
    // compares the text with an empty string after the call.
    void Check(bool ok, const std::string& what)
    {
        if (!ok && failure.empty())
            failure = what;
    }

    // Works on raw slots, where a slot holds either the value itself or a pointer, depending on
    // the kind. An in argument is checked and then skipped, so among in/out arguments the Variant
    // case alone writes a result. The returned 0x100 + m is a success code that differs per
    // method, so a call sent to the wrong method is noticed.
    HRESULT Serve(const InterfaceDesc& desc, ULONG m, const std::vector<ArgSlot>& a)
    {
        ++calls;
        const auto& ps = desc.Params(m);
        Check(a.size() == ps.size(), "argument count");
        // Bounded by both sizes, so a wrong argument count is reported above and not followed by a
        // read past the end.
        for (std::size_t i = 0; i < ps.size() && i < a.size(); ++i) {
            const ParamDesc& d = ps[i];
            const std::string at = std::string(desc.methods[m].name) + " arg " + std::to_string(i);
            if (d.in) {
                switch (d.kind) {
                case WireKind::Long:
                    // A plain Long at position 2 must be 1002; the same position as the count of a
                    // byte array must be 3.
                    Check(LONG(a[i]) == (CountFor(ps, i) >= 0 ? CountFor(ps, i) : LONG(1000 + i)), at);
                    break;
                case WireKind::Guid:
                    Check(*reinterpret_cast<const GUID*>(a[i]) == (IsIidLink(ps, i) ? IID_IUnknown : ArgGuid(i)), at);
                    break;
                case WireKind::String:
                    Check(std::u16string(reinterpret_cast<const char16_t*>(a[i])) == ArgText(u"in", i), at);
                    break;
                case WireKind::UniqueString:
                    if (variant)
                        Check(a[i] == 0, at);
                    else
                        Check(a[i] && std::u16string(reinterpret_cast<const char16_t*>(a[i])) == ArgText(u"u", i), at);
                    break;
                // With the null variant the count argument still says 3 while the pointer is null,
                // so the stub must not expect data just because the count is nonzero.
                case WireKind::Bytes:
                    if (variant)
                        Check(a[i] == 0, at);
                    else
                        Check(a[i] && std::memcmp(reinterpret_cast<const void*>(a[i]), "\1\2\3", 3) == 0, at);
                    break;
                case WireKind::Dwords:
                    // Compares the last of the three elements 7, 8, 9, so a copy that stops early
                    // is caught.
                    Check(a[i] && reinterpret_cast<const DWORD*>(a[i])[2] == 9, at);
                    break;
                case WireKind::Interface: Check(a[i] != 0, at); break;
                case WireKind::Variant: {
                    const auto* v = reinterpret_cast<const VARIANT*>(a[i]);
                    // The first run sends a BSTR, which owns memory, and the second an integer, so
                    // both forms of VARIANT cross.
                    Check(variant ? v->vt == VT_I4 && v->lVal == 5
                                  : v->vt == VT_BSTR && BstrView(v->bstrVal) == u"v",
                          at);
                    if (d.out) {
                        VARIANT* w = reinterpret_cast<VARIANT*>(a[i]);
                        // Frees the received BSTR before the integer replaces it; writing vt first
                        // would lose the string.
                        VariantClear(w);
                        w->vt = VT_I4;
                        w->lVal = 99;
                    }
                    break;
                }
                case WireKind::User:
                    // User kind 0 is a string pointer; the other kind carries its 64-bit value in
                    // the slot itself.
                    if (d.user == 0)
                        Check(std::u16string(reinterpret_cast<const char16_t*>(a[i])) == ArgText(u"c", i), at);
                    else
                        Check(ULONGLONG(a[i]) == 0x1000u + i, at);
                    break;
                default: Check(false, at + " kind");
                }
                continue;
            }
            // From here on the argument is out only, so its slot is the address of storage that
            // the callee fills.
            void* p = reinterpret_cast<void*>(a[i]);
            switch (d.kind) {
            case WireKind::Long:
                // An out count receives 3 to match the arrays allocated below; any other Long at
                // position 2 receives 2002. The fetched count is left to the Qwords case, which
                // knows how many elements it wrote.
                if (!IsLength(ps, i))   // written with its array
                    *static_cast<LONG*>(p) = CountFor(ps, i) >= 0 ? 3 : LONG(2000 + i);
                break;
            // The offset of 10 sets out GUIDs apart from in GUIDs, so an echoed input does not
            // pass for a result.
            case WireKind::Guid: *static_cast<GUID*>(p) = ArgGuid(i + 10); break;
            case WireKind::UniqueString:
                *static_cast<LPOLESTR*>(p) = variant ? nullptr : CoTaskMemStrDup(ArgText(u"out", i));
                break;
            case WireKind::Bytes: {
                // Out arrays come from the task allocator, as the side that receives them frees
                // them with CoTaskMemFree.
                auto* b = static_cast<BYTE*>(CoTaskMemAlloc(3));
                std::memcpy(b, "\4\5\6", 3);
                *static_cast<BYTE**>(p) = b;
                break;
            }
            case WireKind::Dwords: {
                // Twelve bytes hold the three DWORDs announced by the count argument.
                auto* w = static_cast<DWORD*>(CoTaskMemAlloc(12));
                w[0] = 1, w[1] = 2, w[2] = 3;
                *static_cast<DWORD**>(p) = w;
                break;
            }
            case WireKind::Qwords: {
                auto* q = static_cast<ULONGLONG*>(p);
                // Fills two elements of the four requested, so the caller can check that the rest
                // of its array is left alone.
                q[0] = 0x1111, q[1] = 0x2222;
                *reinterpret_cast<ULONG*>(a[d.length]) = 2;
                break;
            }
            case WireKind::Interface:
            // A new AnyObject starts with one reference, and that reference passes to the
            // receiver.
            case WireKind::IidIs: *static_cast<IUnknown**>(p) = new AnyObject; break;
            case WireKind::User:
                if (d.user == 0)
                    *static_cast<LPOLESTR*>(p) = CoTaskMemStrDup(ArgText(u"secret", i));
                else
                    *static_cast<ULONGLONG*>(p) = 0xABC0u + i;
                break;
            default: Check(false, at + " out kind");
            }
        }
        // The Qwords length argument is written above; nothing else may overwrite it.
        return HRESULT(0x100 + m);
    }
};

// Shared by all fakes, whose macro-made methods have no other way to reach the running test. It is
// replaced before each call, so no failure or call count carries over.
Expect g_expect;

// Numbers the methods in list order. Serve uses that number to index the description, so the list
// and the description must keep the same order.
#define RT_ENUM(N, P, I, S, A) k_##N,
// S is the parenthesised parameter list and A the parenthesised argument names, so placing A after
// Slots forms a complete call.
#define RT_METHOD(N, P, I, S, A) \
    STDMETHOD(N) S override { return g_expect.Serve(*m_desc, k_##N, Slots A); }
// Defines a fake for one interface. The method list is expanded twice, once for the numbers and
// once for the overrides, so every method goes to Serve with its own index. The object deletes
// itself when its count reaches zero and must therefore come from new.
#define RT_FAKE(Name, slots)                                                   \
    class Fake_##Name final : public Name {                                    \
    public:                                                                    \
        enum { QVRPS_##Name(RT_ENUM) kCount };                                 \
        explicit Fake_##Name(const InterfaceDesc* d) : m_desc(d) {}            \
        STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override            \
        {                                                                      \
            *ppv = nullptr;                                                    \
            if (riid != IID_IUnknown && riid != IIDOf<Name>())                 \
                return E_NOINTERFACE;                                          \
            *ppv = static_cast<Name*>(this);                                   \
            AddRef();                                                          \
            return S_OK;                                                       \
        }                                                                      \
        STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }              \
        STDMETHOD_(ULONG, Release)() override                                  \
        {                                                                      \
            const ULONG n = --m_refs;                                          \
            if (n == 0)                                                        \
                delete this;                                                   \
            return n;                                                          \
        }                                                                      \
        QVRPS_##Name(RT_METHOD) const InterfaceDesc* m_desc;                   \
        std::atomic<ULONG> m_refs{1};                                          \
    };

// Flattens typed arguments into slots in declaration order, the same form in which the thunks pass
// them. Pointers stay pointers, so Serve writes straight into the stub's out storage.
template <class... T>
std::vector<ArgSlot> Slots(const T&... a)
{
    return {ToSlot(a)...};
}

// Expanded after g_expect and Slots are declared, since the generated methods name both.
QVRPS_ALL_SYNC(RT_FAKE)

struct FakeEntry {
    IID iid;
    // A plain function pointer is enough because the lambdas that fill it capture nothing.
    IUnknown* (*make)(const InterfaceDesc*);
};
#define RT_ENTRY(Name, slots) \
    FakeEntry{IIDOf<Name>(), [](const InterfaceDesc* d) -> IUnknown* { return new Fake_##Name(d); }},
// Built from the same list as the fake classes, so each of them has an entry that can be found by
// IID.
const FakeEntry kFakes[] = {QVRPS_ALL_SYNC(RT_ENTRY)};

// The caller's arguments and their storage.
struct CallArgs {
    std::vector<ArgSlot> a;
    std::vector<GUID> guids;
    std::vector<std::u16string> texts;
    std::vector<ULONGLONG> values;   // out storage, 8 bytes each
    std::vector<ULONGLONG> array;
    VARIANT v;
    std::vector<IUnknown*> objects;
    BYTE bytes[3] = {1, 2, 3};
    DWORD dwords[3] = {7, 8, 9};

    // The vectors get their full size up front because slots keep the addresses of their elements;
    // growing one later would leave those slots dangling. The objects vector may grow, as its
    // slots hold the object pointers themselves.
    CallArgs(const std::vector<ParamDesc>& ps, int variant)
        : a(ps.size()), guids(ps.size()), texts(ps.size()), values(ps.size())
    {
        // Done even for methods without a VARIANT, because the destructor clears it in every case.
        VariantInit(&v);
        // Twice the four elements requested, all zero, so an unfilled element can be recognised
        // afterwards.
        array.assign(8, 0);
        for (std::size_t i = 0; i < ps.size(); ++i) {
            const ParamDesc& d = ps[i];
            if (!d.in) {
                a[i] = d.kind == WireKind::Qwords ? ToSlot(array.data()) : ToSlot(&values[i]);
                // A GUID takes 16 bytes and does not fit the 8-byte out storage, so it has its own
                // vector.
                if (d.kind == WireKind::Guid)
                    a[i] = ToSlot(&guids[i]);
                continue;
            }
            switch (d.kind) {
            case WireKind::Long: a[i] = ToSlot(CountFor(ps, i) >= 0 ? CountFor(ps, i) : LONG(1000 + i)); break;
            case WireKind::Guid:
                guids[i] = IsIidLink(ps, i) ? IID_IUnknown : ArgGuid(i);
                a[i] = ToSlot(&guids[i]);
                break;
            case WireKind::String: texts[i] = ArgText(u"in", i); a[i] = ToSlot(texts[i].c_str()); break;
            case WireKind::UniqueString:
                texts[i] = ArgText(u"u", i);
                // The text is prepared in both runs, and the null variant just leaves it out of
                // the slot.
                a[i] = variant ? 0 : ToSlot(texts[i].c_str());
                break;
            case WireKind::Bytes: a[i] = variant ? 0 : ToSlot(&bytes[0]); break;
            case WireKind::Dwords: a[i] = ToSlot(&dwords[0]); break;
            // The caller keeps the initial reference and gives it back in the destructor; a callee
            // that wants to hold the object must add its own.
            case WireKind::Interface: objects.push_back(new AnyObject); a[i] = ToSlot(objects.back()); break;
            case WireKind::Variant:
                if (variant) {
                    v.vt = VT_I4;
                    v.lVal = 5;
                } else {
                    v.vt = VT_BSTR;
                    // The BSTR belongs to v, and is freed either by whoever replaces it during the
                    // call or by the destructor.
                    v.bstrVal = SysAllocString(u"v");
                }
                a[i] = ToSlot(&v);
                break;
            case WireKind::User:
                texts[i] = ArgText(u"c", i);
                a[i] = d.user == 0 ? ToSlot(texts[i].c_str()) : ArgSlot(0x1000u + i);
                break;
            default: break;
            }
        }
    }
    ~CallArgs()
    {
        // Clears whatever v holds by now, be it the original BSTR or the integer written by the
        // server.
        VariantClear(&v);
        for (IUnknown* o : objects)
            o->Release();
    }
};

// Checks and frees what came back.
void CheckOuts(const InterfaceDesc& desc, ULONG m, const std::vector<ParamDesc>& ps, CallArgs& c, int variant)
{
    for (std::size_t i = 0; i < ps.size(); ++i) {
        const ParamDesc& d = ps[i];
        const std::string at = std::string(desc.methods[m].name) + " out " + std::to_string(i);
        // In/out arguments pass this test too, which is how the replaced VARIANT gets checked.
        if (!d.out)
            continue;
        void* p = reinterpret_cast<void*>(c.a[i]);
        switch (d.kind) {
        case WireKind::Long:
            // The nested choice mirrors Serve: 2 for a fetched count, 3 for the count of an
            // allocated array, and 2000 plus the position for the rest.
            EXPECT_EQ(*static_cast<LONG*>(p), IsLength(ps, i) ? 2 : CountFor(ps, i) >= 0 ? 3 : LONG(2000 + i)) << at;
            break;
        case WireKind::Guid: EXPECT_TRUE(*static_cast<GUID*>(p) == ArgGuid(i + 10)) << at; break;
        case WireKind::UniqueString: {
            // A null result is replaced by a marker text below, because a u16string cannot be
            // built from a null pointer.
            LPOLESTR s = *static_cast<LPOLESTR*>(p);
            if (variant)
                EXPECT_EQ(s, nullptr) << at;
            else
                EXPECT_EQ(std::u16string(s ? s : u"(null)"), ArgText(u"out", i)) << at;
            // The caller owns returned strings; CoTaskMemFree accepts the null of the second
            // variant.
            CoTaskMemFree(s);
            break;
        }
        case WireKind::Bytes: {
            BYTE* b = *static_cast<BYTE**>(p);
            EXPECT_TRUE(b && std::memcmp(b, "\4\5\6", 3) == 0) << at;
            CoTaskMemFree(b);
            break;
        }
        case WireKind::Dwords: {
            DWORD* w = *static_cast<DWORD**>(p);
            // A match in the last element shows that all three were copied, and the null test
            // keeps a missing array from being read.
            EXPECT_TRUE(w && w[2] == 3) << at;
            CoTaskMemFree(w);
            break;
        }
        case WireKind::Qwords:
            EXPECT_EQ(c.array[0], 0x1111u) << at;
            EXPECT_EQ(c.array[1], 0x2222u) << at;
            // Two elements were reported, so the third must still hold the zero from the
            // constructor.
            EXPECT_EQ(c.array[2], 0u) << at;
            break;
        case WireKind::Interface:
        case WireKind::IidIs: {
            IUnknown* u = *static_cast<IUnknown**>(p);
            EXPECT_NE(u, nullptr) << at;
            // The pointer arrives with a reference that belongs to the caller.
            if (u)
                u->Release();
            break;
        }
        case WireKind::Variant:
            EXPECT_EQ(c.v.vt, VT_I4) << at;
            // The value 99 differs from both inputs, the text v and the integer 5, so it can only
            // have come back from the server.
            EXPECT_EQ(c.v.lVal, 99) << at;
            break;
        case WireKind::User:
            if (d.user == 0) {
                LPOLESTR s = *static_cast<LPOLESTR*>(p);
                EXPECT_EQ(std::u16string(s ? s : u"(null)"), ArgText(u"secret", i)) << at;
                CoTaskMemFree(s);
            } else {
                EXPECT_EQ(*static_cast<ULONGLONG*>(p), 0xABC0u + i) << at;
            }
            break;
        default: ADD_FAILURE() << at << " kind"; break;
        }
    }
}

// Stands for the outer object that aggregates the proxy. It lives on the stack, so Release counts
// but does not delete.
class ProxyOuter final : public IUnknown {
public:
    STDMETHOD(QueryInterface)(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override { return --m_refs; }
    std::atomic<ULONG> m_refs{1};
};

TEST(QvrpsRoundTrip, EveryMethodOfEveryInterface)
{
    // Every described interface needs a fake; one without the other stops the test here.
    ASSERT_EQ(QvrpsInterfaces().size(), std::size(kFakes));
    int methods = 0;
    for (const InterfaceDesc* desc : QvrpsInterfaces()) {
        const FakeEntry* fake = nullptr;
        for (const FakeEntry& f : kFakes)
            if (f.iid == desc->iid)
                fake = &f;
        ASSERT_NE(fake, nullptr);
        // The slot count includes the three IUnknown methods, which the description does not list.
        EXPECT_EQ(desc->methods.size() + 3, desc->slots);
        IUnknown* object = fake->make(desc);
        IRpcStubBuffer* stub = nullptr;
        ASSERT_EQ(CreateTableStub(*desc, object, &stub), S_OK);
        LoopChannel channel(stub);
        ProxyOuter outer;
        IRpcProxyBuffer* proxy = nullptr;
        void* itf = nullptr;
        ASSERT_EQ(CreateTableProxy(*desc, &outer, &proxy, &itf), S_OK);
        ASSERT_EQ(proxy->Connect(&channel), S_OK);
        for (ULONG m = 0; m < desc->methods.size(); ++m) {
            const auto& ps = desc->Params(m);
            for (int variant = 0; variant < 2; ++variant) {
                // A fresh record per run, so that calls must be exactly 1 and a previous failure
                // is not reported again.
                g_expect = Expect{};
                g_expect.variant = variant;
                CallArgs c(ps, variant);
                // The table's thunk calls the typed proxy method, as a caller would.
                const HRESULT hr = desc->methods[m].stub(itf, c.a.data());
                // Method 4 must return 0x104, which shows that the code crossed unchanged and that
                // the right method ran.
                EXPECT_EQ(hr, HRESULT(0x100 + m)) << desc->methods[m].name;
                EXPECT_EQ(g_expect.calls, 1) << desc->methods[m].name;
                EXPECT_EQ(g_expect.failure, "");
                CheckOuts(*desc, m, ps, c, variant);
            }
            ++methods;
        }
        // The proxy lets go of the channel before it is released, and the fake goes last because
        // the stub may hold it until its own release.
        proxy->Disconnect();
        outer.Release();   // the reference CreateProxy counted for itf
        proxy->Release();
        stub->Release();
        object->Release();
    }
    // A fixed total guards against a method dropping out of the lists unnoticed; change it
    // whenever a synchronous method is added or removed.
    EXPECT_EQ(methods, 87);
}

// The Begin_/Finish_ pair of every method of every asynchronous interface, called through
// the table's thunks on the call object's typed part.
struct AsyncThunks {
    StubThunk begin;
    StubThunk finish;
};
// AsyncItf is not defined here: it resolves to the alias in the namespace where the macro is
// expanded.
#define RT_ASYNC_THUNKS(N, BS, BA, FS, FA) AsyncThunks{&StubCall<&AsyncItf::Begin_##N>, &StubCall<&AsyncItf::Finish_##N>},
// One namespace per interface keeps the alias and the kThunks array of each apart, since the names
// repeat.
#define RT_ASYNC_TABLE(Sync, Async, guid)            \
    namespace at_##Sync {                            \
    using AsyncItf = Async;                          \
    const AsyncThunks kThunks[] = {QVRPS_ASYNC_##Sync(RT_ASYNC_THUNKS)}; \
    }
QVRPS_ALL_ASYNC(RT_ASYNC_TABLE)

struct AsyncEntry {
    IID sync;
    IID async;
    // Refers to an array at namespace scope, so the view stays valid for the whole run.
    std::span<const AsyncThunks> thunks;
};
#define RT_ASYNC_ENTRY(Sync, Async, guid) AsyncEntry{IIDOf<Sync>(), IIDOf<Async>(), at_##Sync::kThunks},
const AsyncEntry kAsyncs[] = {QVRPS_ALL_ASYNC(RT_ASYNC_ENTRY)};

TEST(QvrpsRoundTrip, EveryAsynchronousMethodThroughTheCallFactory)
{
    int methods = 0;
    for (const AsyncEntry& entry : kAsyncs) {
        const InterfaceDesc* desc = nullptr;
        for (const InterfaceDesc* d : QvrpsInterfaces())
            if (d->iid == entry.sync)
                desc = d;
        ASSERT_NE(desc, nullptr);
        ASSERT_TRUE(desc->asyncIid == entry.async);
        // Thunks and described methods are paired by index below, so the sizes must agree before
        // the loop starts.
        ASSERT_EQ(entry.thunks.size(), desc->methods.size());
        const FakeEntry* fake = nullptr;
        for (const FakeEntry& f : kFakes)
            if (f.iid == desc->iid)
                fake = &f;
        IUnknown* object = fake->make(desc);
        IRpcStubBuffer* stub = nullptr;
        ASSERT_EQ(CreateTableStub(*desc, object, &stub), S_OK);
        LoopChannel channel(stub);
        ProxyOuter outer;
        IRpcProxyBuffer* proxy = nullptr;
        void* itf = nullptr;
        ASSERT_EQ(CreateTableProxy(*desc, &outer, &proxy, &itf), S_OK);
        ASSERT_EQ(proxy->Connect(&channel), S_OK);
        ICallFactory* factory = nullptr;
        ASSERT_EQ(proxy->QueryInterface(IIDOf<ICallFactory>(), reinterpret_cast<void**>(&factory)), S_OK);
        IUnknown* call = nullptr;
        // One call object serves all methods of the interface, so each Finish must leave it ready
        // for the next Begin.
        ASSERT_EQ(factory->CreateCall(entry.async, nullptr, entry.async, &call), S_OK);
        factory->Release();
        for (ULONG m = 0; m < desc->methods.size(); ++m) {
            const auto& ps = desc->Params(m);
            g_expect = Expect{};
            // Uses the variant with unique pointers set; the null variant is left to the
            // synchronous test.
            CallArgs c(ps, 0);
            std::vector<ArgSlot> ins, outs;
            for (std::size_t i = 0; i < ps.size(); ++i) {
                // Begin takes the in arguments and Finish the out ones, each in declaration order.
                // GetConfigInterface thus splits into its IID, count and blob for Begin and the
                // result pointer for Finish; an in/out argument goes to both.
                if (ps[i].in)
                    ins.push_back(c.a[i]);
                if (ps[i].out)
                    outs.push_back(c.a[i]);
            }
            // The spare slot keeps the vector from being empty, so data() gives a usable address
            // for methods without arguments on that side, such as Begin_GetServerTexts.
            ins.push_back(0);
            outs.push_back(0);
            EXPECT_EQ(entry.thunks[m].begin(call, ins.data()), S_OK) << desc->methods[m].name;
            // The server's own code comes from Finish, while Begin reports just that the call was
            // started.
            EXPECT_EQ(entry.thunks[m].finish(call, outs.data()), HRESULT(0x100 + m)) << desc->methods[m].name;
            EXPECT_EQ(g_expect.calls, 1) << desc->methods[m].name;
            EXPECT_EQ(g_expect.failure, "");
            CheckOuts(*desc, m, ps, c, 0);
            ++methods;
        }
        // The call object is released while the proxy that made it is still connected.
        call->Release();
        proxy->Disconnect();
        outer.Release();
        proxy->Release();
        stub->Release();
        object->Release();
    }
    // Counts one Begin and Finish pair as one method; like the total above, it has to follow
    // changes to the lists.
    EXPECT_EQ(methods, 52);
}

}   // namespace qvrps_roundtrip
