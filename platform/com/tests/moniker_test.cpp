/*
 * Exercises bind contexts, the parsing of display names into monikers and the moniker enumerator.
 * For parsing, the fixture writes a ProgID to CLSID mapping into a temporary registry and
 * registers CTestMkFactory under that CLSID. A parse then goes from the text before the colon
 * through the registry to the factory, which returns a CTextMoniker holding the text it used. The
 * factory counts its calls, so tests can tell a refusal made before the class was reached from one
 * made by the class. Lifetimes are checked through the counts that AddRef returns.
 */
#include "platform/com/moniker.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/taskmem.h"
#include "platform/registry/registry.h"
#include "testsupport/scopedenv.h"
#include "testsupport/stubmoniker.h"
#include "testsupport/tempdir.h"

namespace {

constexpr CLSID CLSID_TestMk = MakeGuid("{5C0A7E21-3B9D-4E6F-8A12-9B7C6D5E4F30}");

// A moniker that only knows its display name.
class CTextMoniker : public ComObjectRoot, public StubMoniker {
public:
    BEGIN_COM_MAP(CTextMoniker)
        COM_INTERFACE_ENTRY(IMoniker)
    END_COM_MAP()

    std::u16string m_text;

    STDMETHODIMP GetClassID(CLSID* id) override
    {
        *id = CLSID_TestMk;
        return S_OK;
    }
    // The name is a copy from the task allocator, and the caller frees it with CoTaskMemFree, as
    // NameOf does.
    STDMETHODIMP GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override
    {
        *name = CoTaskMemStrDup(m_text);
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    // S_FALSE is the answer "no" and not an error; FAILED is false for it.
    STDMETHODIMP IsSystemMoniker(DWORD* sys) override
    {
        *sys = MKSYS_NONE;
        return S_FALSE;
    }
};

// The moniker comes back with a single reference, held by the returned ComPtr. The exact counts in
// the tests below build on this.
ComPtr<IMoniker> MakeMoniker(std::u16string text)
{
    ComObject<CTextMoniker>* m = nullptr;
    EXPECT_EQ(CreateComObject(&m), S_OK);
    m->m_text = std::move(text);
    ComPtr<IMoniker> p;
    p.Attach(m);
    return p;
}

std::u16string NameOf(IMoniker* m)
{
    LPOLESTR text = nullptr;
    if (!m || FAILED(m->GetDisplayName(nullptr, nullptr, &text)))
        return u"<none>";
    // The text is copied before the buffer is freed, because the view points into that buffer.
    std::u16string s(WideView(text));
    CoTaskMemFree(text);
    return s;
}

// The test class's class object: parses "TestMk:<text>" up to a '~' into a text moniker.
class CTestMkFactory : public ComObjectRoot, public IParseDisplayName, public IClassFactory {
public:
    BEGIN_COM_MAP(CTestMkFactory)
        COM_INTERFACE_ENTRY(IParseDisplayName)
        COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    int m_parses = 0;
    // Holds no reference. It serves for comparing addresses and mustn't be dereferenced after the
    // parse.
    IBindCtx* m_lastContext = nullptr;

    // Receives the whole text, ProgID and colon included, and counts the eaten characters from its
    // start. "TestMk:camera 1~rest" has its '~' at index 15, so the moniker gets "TestMk:camera 1"
    // and eaten is 15.
    STDMETHODIMP ParseDisplayName(IBindCtx* pbc, LPOLESTR text, ULONG* eaten, IMoniker** out) override
    {
        ++m_parses;
        m_lastContext = pbc;
        std::u16string_view all = WideView(text);
        // Without a '~' find returns npos, the largest size_t, and min brings that down to the
        // length of the text.
        const std::size_t end = std::min(all.find(u'~'), all.size());
        *out = MakeMoniker(std::u16string(all.substr(0, end))).Detach();
        *eaten = ULONG(end);
        return S_OK;
    }
    // Parsing asks the class object itself for IParseDisplayName, so no instance is needed.
    STDMETHODIMP CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

// A temporary registry with the ProgID "TestMk" for the test class, whose class object
// this program registers.
class MkParseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CRegKey key;
        // The default value of this key is the link from the ProgID to the CLSID. The members have
        // already pointed the registry at the temporary directory.
        ASSERT_EQ(key.Create(HKEY_CLASSES_ROOT, u"TestMk\\CLSID"), ERROR_SUCCESS);
        ASSERT_EQ(key.SetStringValue(nullptr, GuidToString16(CLSID_TestMk)), ERROR_SUCCESS);
        ASSERT_EQ(CreateComObject(&m_factory), S_OK);
        ASSERT_EQ(CoRegisterClassObject(CLSID_TestMk, m_factory->GetUnknown(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &m_cookie),
                  S_OK);
        ASSERT_EQ(CreateBindCtx(0, &m_ctx), S_OK);
    }
    void TearDown() override
    {
        CoRevokeClassObject(m_cookie);
        // TearDown also runs after a fatal failure in SetUp, when the factory may not exist yet.
        // The reference released here is the fixture's own, apart from the one in the class table.
        if (m_factory)
            m_factory->Release();
    }

    TempDir m_dir;
    // Declared after m_dir, whose path it needs, and therefore destroyed before it.
    ScopedEnv m_env{"QV_REGISTRY_DIR", m_dir.Path()};
    ComObject<CTestMkFactory>* m_factory = nullptr;
    DWORD m_cookie = 0;
    ComPtr<IBindCtx> m_ctx;
};

}   // namespace

TEST(BindCtx, MissingParameterIsEFailAndRegisteredOneComesBack)
{
    ComPtr<IBindCtx> ctx;
    ASSERT_EQ(CreateBindCtx(0, &ctx), S_OK);
    ComPtr<IUnknown> got;
    // The parameter type is a non-const LPOLESTR, hence the casts on the literals.
    EXPECT_EQ(ctx->GetObjectParam(const_cast<LPOLESTR>(u"_MHBI_Holder_"), &got), E_FAIL);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(ctx->RevokeObjectParam(const_cast<LPOLESTR>(u"_MHBI_Holder_")), E_FAIL);

    ComPtr<IMoniker> first = MakeMoniker(u"first");
    ComPtr<IMoniker> second = MakeMoniker(u"second");
    ASSERT_EQ(ctx->RegisterObjectParam(const_cast<LPOLESTR>(u"_MHBI_Holder_"), first), S_OK);
    ASSERT_EQ(ctx->RegisterObjectParam(const_cast<LPOLESTR>(u"_MHBI_Holder_"), second), S_OK);   // replaces
    ASSERT_EQ(ctx->GetObjectParam(const_cast<LPOLESTR>(u"_MHBI_Holder_"), &got), S_OK);
    EXPECT_TRUE(IsSameObject(got, second));
    // Drops the reference to the second moniker, so that got is empty when the next calls use it.
    got.Release();
    // Names are exact: another case is another name.
    EXPECT_EQ(ctx->GetObjectParam(const_cast<LPOLESTR>(u"_mhbi_holder_"), &got), E_FAIL);

    ComPtr<IEnumString> names;
    ASSERT_EQ(ctx->EnumObjectParam(&names), S_OK);
    LPOLESTR name = nullptr;
    ASSERT_EQ(names->Next(1, &name, nullptr), S_OK);
    EXPECT_EQ(WideView(name), u"_MHBI_Holder_");
    CoTaskMemFree(name);
    // Registering twice under one name replaced the object, so the enumeration ends after a single
    // name.
    EXPECT_EQ(names->Next(1, &name, nullptr), S_FALSE);

    EXPECT_EQ(ctx->RevokeObjectParam(const_cast<LPOLESTR>(u"_MHBI_Holder_")), S_OK);
    EXPECT_EQ(ctx->GetObjectParam(const_cast<LPOLESTR>(u"_MHBI_Holder_"), &got), E_FAIL);
}

TEST(BindCtx, HoldsItsObjectsUntilReleasedAndHasNoRunningObjectTable)
{
    ComPtr<IBindCtx> ctx;
    ASSERT_EQ(CreateBindCtx(0, &ctx), S_OK);
    ComPtr<IMoniker> bound = MakeMoniker(u"bound");
    ASSERT_EQ(ctx->RegisterObjectBound(bound), S_OK);
    EXPECT_EQ(bound->AddRef(), 3u);   // ours, the context's, this one
    bound->Release();
    EXPECT_EQ(ctx->ReleaseBoundObjects(), S_OK);
    EXPECT_EQ(bound->AddRef(), 2u);
    bound->Release();
    // ReleaseBoundObjects has already emptied the list, so there is nothing left to revoke.
    EXPECT_EQ(ctx->RevokeObjectBound(bound), MK_E_NOTBOUND);

    // Any non-null address will do, since it isn't dereferenced. It shows that the failing call
    // sets the result to null.
    IRunningObjectTable* rot = reinterpret_cast<IRunningObjectTable*>(&ctx);
    EXPECT_EQ(ctx->GetRunningObjectTable(&rot), E_NOTIMPL);
    EXPECT_EQ(rot, nullptr);

    // The first field is the size of the structure, which the caller must fill in before the call.
    // The tooSmall case below claims 4 bytes and is refused.
    BIND_OPTS opts{sizeof(BIND_OPTS), 0, 0, 0};
    ASSERT_EQ(ctx->GetBindOptions(&opts), S_OK);
    EXPECT_EQ(opts.grfMode, STGM_READWRITE);
    opts.dwTickCountDeadline = 500;
    ASSERT_EQ(ctx->SetBindOptions(&opts), S_OK);
    BIND_OPTS back{sizeof(BIND_OPTS), 0, 0, 0};
    ASSERT_EQ(ctx->GetBindOptions(&back), S_OK);
    EXPECT_EQ(back.dwTickCountDeadline, 500u);
    BIND_OPTS tooSmall{4, 0, 0, 0};
    EXPECT_EQ(ctx->GetBindOptions(&tooSmall), E_INVALIDARG);

    // The first argument is reserved and must be 0.
    IBindCtx* none = nullptr;
    EXPECT_EQ(CreateBindCtx(1, &none), E_INVALIDARG);
    EXPECT_EQ(none, nullptr);
}

TEST_F(MkParseTest, ReachesTheRegisteredClassThroughItsProgId)
{
    ComPtr<IMoniker> m;
    // Starts at a value that the parse can't produce, so the later check shows that it was
    // written.
    ULONG eaten = 99;
    ASSERT_EQ(MkParseDisplayName(m_ctx, u"TestMk:camera 1~rest", &eaten, &m), S_OK);
    EXPECT_EQ(NameOf(m), u"TestMk:camera 1");
    EXPECT_EQ(eaten, 15u);
    EXPECT_EQ(m_factory->m_parses, 1);
    EXPECT_EQ(m_factory->m_lastContext, m_ctx.Get());

    // ProgIDs are looked up without regard to case, as the registry's names are.
    m.Release();
    EXPECT_EQ(MkParseDisplayName(m_ctx, u"testmk:x", &eaten, &m), S_OK);
}

TEST_F(MkParseTest, RefusesTextWithoutARegisteredProgId)
{
    // The first two cases have no ProgID before a colon, the third has one without a registry key,
    // and the last is empty. The caller sees the same error for the four.
    const struct {
        const char16_t* text;
        HRESULT hr;
    } cases[] = {
        {u"no colon at all", MK_E_SYNTAX},
        {u":starts with a colon", MK_E_SYNTAX},
        {u"Unregistered.Class:x", MK_E_SYNTAX},
        {u"", MK_E_SYNTAX},
    };
    for (const auto& c : cases) {
        IMoniker* m = reinterpret_cast<IMoniker*>(&m_ctx);   // must come back null
        ULONG eaten = 99;
        EXPECT_EQ(MkParseDisplayName(m_ctx, c.text, &eaten, &m), c.hr) << N(c.text);
        EXPECT_EQ(m, nullptr);
        EXPECT_EQ(eaten, 0u);
    }
    IMoniker* m = nullptr;
    // Context, text and result pointer are each null in turn.
    EXPECT_EQ(MkParseDisplayName(nullptr, u"TestMk:x", nullptr, &m), E_INVALIDARG);
    EXPECT_EQ(MkParseDisplayName(m_ctx, nullptr, nullptr, &m), E_INVALIDARG);
    EXPECT_EQ(MkParseDisplayName(m_ctx, u"TestMk:x", nullptr, nullptr), E_INVALIDARG);
    // The refusals, the bad arguments included, came before the class object was asked.
    EXPECT_EQ(m_factory->m_parses, 0);
}

TEST_F(MkParseTest, RestrictedFormRefusesProgIdsOutsideItsList)
{
    ComPtr<IMoniker> m;
    ULONG eaten = 0;
    // The same text that the unrestricted parser hands to the class never reaches it.
    EXPECT_EQ(MkParsePeerDisplayName(m_ctx, u"TestMk:camera 1", &eaten, &m), MK_E_SYNTAX);
    // TestMk is registered, so the list is what refuses it here.
    EXPECT_EQ(MkParseDisplayNameRestricted(m_ctx, u"TestMk:camera 1", {u"NetMoniker", u"ItemMoniker"}, &eaten, &m),
              MK_E_SYNTAX);
    // The name before the colon is TestMk.Other. Beginning with a listed name doesn't make it a
    // listed one.
    EXPECT_EQ(MkParseDisplayNameRestricted(m_ctx, u"TestMk.Other:x", {u"TestMk"}, &eaten, &m), MK_E_SYNTAX);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(m_factory->m_parses, 0);

    // A listed ProgID goes through, in any case.
    ASSERT_EQ(MkParseDisplayNameRestricted(m_ctx, u"TESTMK:camera 1", {u"NetMoniker", u"TestMk"}, &eaten, &m), S_OK);
    EXPECT_EQ(NameOf(m), u"TESTMK:camera 1");
    EXPECT_EQ(m_factory->m_parses, 1);
}

TEST_F(MkParseTest, PeerFormAcceptsTheMonikerServerNamesOnly)
{
    // Registered under a moniker server name, the same class is reachable from peer text.
    CRegKey key;
    // Points a second ProgID at the same test class, as the peer form doesn't accept the name
    // TestMk.
    ASSERT_EQ(key.Create(HKEY_CLASSES_ROOT, u"ItemMoniker\\CLSID"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetStringValue(nullptr, GuidToString16(CLSID_TestMk)), ERROR_SUCCESS);
    ComPtr<IMoniker> m;
    ULONG eaten = 0;
    ASSERT_EQ(MkParsePeerDisplayName(m_ctx, u"ItemMoniker:cam1", &eaten, &m), S_OK);
    EXPECT_EQ(NameOf(m), u"ItemMoniker:cam1");
    m.Release();
    // Being an accepted name isn't enough: without a registry key it gets the same MK_E_SYNTAX as
    // a refused one.
    EXPECT_EQ(MkParsePeerDisplayName(m_ctx, u"NetMoniker:x", &eaten, &m), MK_E_SYNTAX) << "not registered here";
}

TEST(EnumMonikerOnCopy, WalksAPrivateCopyAndClonesKeepItAlive)
{
    std::vector<ComPtr<IMoniker>> owned{MakeMoniker(u"a"), MakeMoniker(u"b"), MakeMoniker(u"c")};
    std::vector<IMoniker*> list;
    for (auto& m : owned)
        list.push_back(m);
    ComPtr<IMoniker> owner = MakeMoniker(u"owner");
    ComPtr<IEnumMoniker> e;
    ASSERT_EQ(CreateEnumMonikerOnCopy(list, owner, &e), S_OK);
    list.clear();   // the caller's container goes; the enumerator has its own copy

    IMoniker* got[5] = {};
    ULONG fetched = 99;
    // The fetched count may be left out when one item is asked for, but not for two. These failed
    // calls don't move the position, so the next one still returns "a".
    EXPECT_EQ(e->Next(2, got, nullptr), E_POINTER);
    EXPECT_EQ(e->Next(1, nullptr, &fetched), E_POINTER);
    ASSERT_EQ(e->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(NameOf(got[0]), u"a");
    got[0]->Release();

    ComPtr<IEnumMoniker> clone;
    // The clone takes over the current position, behind "a", and not the start of the list.
    ASSERT_EQ(e->Clone(&clone), S_OK);
    e.Release();
    // With the first enumerator and these references gone, the clone's own references keep the
    // monikers alive.
    owned.clear();

    // Five are asked for and two are left, so the call returns S_FALSE with fetched at 2. The
    // caller owns a reference to each returned item and releases it.
    ASSERT_EQ(clone->Next(5, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(NameOf(got[0]), u"b");
    EXPECT_EQ(NameOf(got[1]), u"c");
    got[0]->Release();
    got[1]->Release();
    // Nothing is left to skip, hence S_FALSE. After Reset, skipping 2 of the 3 items leads to "c".
    EXPECT_EQ(clone->Skip(1), S_FALSE);
    EXPECT_EQ(clone->Reset(), S_OK);
    EXPECT_EQ(clone->Skip(2), S_OK);
    ASSERT_EQ(clone->Next(1, got, &fetched), S_OK);
    EXPECT_EQ(NameOf(got[0]), u"c");
    got[0]->Release();

    // The owner lives as long as the clone: ours, the clone's.
    EXPECT_EQ(owner->AddRef(), 3u);
    owner->Release();
    clone.Release();
    // The clone has given up its reference, which leaves ours and the one just added.
    EXPECT_EQ(owner->AddRef(), 2u);
    owner->Release();
}
