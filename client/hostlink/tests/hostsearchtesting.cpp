/*
 * Answers the host search's COM calls from the lists in g_hostSearchWorld and builds
 * authentication blobs. A caller first enumerates without a root to get server monikers, then
 * passes one back as the root to get the objects below it. Names travel inside the monikers, so
 * GetObjectName needs no lookup in the world. Strings and blobs handed out are allocated with the
 * COM task allocator, and the caller frees them. The engine reads the world pointer without a
 * check, so it must be set before the engine is used.
 */
#include "client/hostlink/tests/hostsearchtesting.h"

#include "platform/com/moniker.h"
#include "platform/com/taskmem.h"
#include "testsupport/stubmoniker.h"

FakeHostSearchWorld* g_hostSearchWorld = nullptr;

namespace hostsearchtesting {

// A moniker that knows its display name and the two names the engine gives for it.
class FakeSearchMoniker : public ComObjectRoot, public StubMoniker {
public:
    BEGIN_COM_MAP(FakeSearchMoniker)
        COM_INTERFACE_ENTRY(IMoniker)
    END_COM_MAP()
    explicit FakeSearchMoniker(std::u16string display = {}) : m_display(std::move(display)) {}

    std::u16string m_display;
    // Indexed by name level. For a server moniker, entry 0 is also the key that finds its objects.
    std::u16string names[2];

    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP IsEqual(IMoniker*) override { return S_FALSE; }
    STDMETHODIMP IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return S_FALSE; }
    STDMETHODIMP GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* out) override
    {
        if (m_display.empty())
            return E_FAIL;
        *out = CoTaskMemStrDup(m_display);
        return S_OK;
    }
};

ComPtr<IMoniker> MakeMoniker(const std::u16string& display, const std::u16string& n0, const std::u16string& n1)
{
    ComObject<FakeSearchMoniker>* p = nullptr;
    EXPECT_EQ(CreateComObject(&p, display), S_OK);
    p->names[0] = n0;
    p->names[1] = n1;
    ComPtr<IMoniker> m;
    // Attach takes over the reference that came with the new object, so the returned pointer is
    // its sole owner.
    m.Attach(static_cast<IMoniker*>(p));
    return m;
}

void CheckKinds(DWORD kinds, unsigned expected)
{
    g_hostSearchWorld->kinds.push_back(kinds);
    if (expected != 0) {
        EXPECT_EQ(kinds, expected);
    }
}

}  // namespace hostsearchtesting

STDMETHODIMP FakeSearchEngine::ShowModalWizard(DWORD kinds, HWND, BYTE* blob, DWORD size)
{
    hostsearchtesting::CheckKinds(kinds, g_hostSearchWorld->expectServerKinds);
    // Copies by length, so zero bytes inside the blob are kept.
    g_hostSearchWorld->blobs.emplace_back(blob, blob + size);
    return g_hostSearchWorld->wizard;
}

STDMETHODIMP FakeSearchEngine::GetObjectMonikerEnumerator(DWORD kinds, IMoniker* root, UINT sublevel,
                                                          IEnumMoniker** out)
{
    using hostsearchtesting::MakeMoniker;
    // Holds the references until the function returns; the bare pointers in raw depend on it while
    // the enumerator is being made.
    std::vector<ComPtr<IMoniker>> keep;
    if (root == nullptr) {
        hostsearchtesting::CheckKinds(kinds, g_hostSearchWorld->expectServerKinds);
        EXPECT_EQ(sublevel, 0U);
        for (const auto& server : g_hostSearchWorld->servers)
            keep.push_back(MakeMoniker(u"server:" + server.name, server.name, {}));
    } else {
        hostsearchtesting::CheckKinds(kinds, g_hostSearchWorld->expectObjectKind);
        EXPECT_EQ(sublevel, 2U);
        // The cast requires a root that this engine made. A name that matches no server gives an
        // empty enumeration, not an error.
        const std::u16string name = static_cast<hostsearchtesting::FakeSearchMoniker*>(root)->names[0];
        for (const auto& server : g_hostSearchWorld->servers)
            if (server.name == name)
                for (const auto& object : server.objects)
                    keep.push_back(MakeMoniker(object.display, object.name0, object.name1));
    }
    std::vector<IMoniker*> raw;
    for (auto& m : keep)
        raw.push_back(m.Get());
    return CreateEnumMonikerOnCopy(raw, nullptr, out);
}

STDMETHODIMP FakeSearchEngine::GetObjectName(IMoniker* moniker, UINT level, LPOLESTR* out)
{
    // Only two names exist, so level 2 and above read the second one.
    const std::u16string& name =
        static_cast<hostsearchtesting::FakeSearchMoniker*>(moniker)->names[level > 1 ? 1 : level];
    if (name.empty())
        return E_FAIL;
    *out = CoTaskMemStrDup(name);
    return S_OK;
}

STDMETHODIMP FakeSecurityHelper::PrepareAuthenticationInfo(LPCOLESTR name, LPCOLESTR password, ULONG* size,
                                                           BYTE** blob)
{
    // A null argument counts as empty: "ab" with a null password gives "ab|" and size 3. The extra
    // allocated byte is not counted.
    const std::u16string text = std::u16string(name ? name : u"") + u"|" + (password ? password : u"");
    *size = static_cast<ULONG>(text.size());
    *blob = static_cast<BYTE*>(CoTaskMemAlloc(text.size() + 1));
    for (std::size_t i = 0; i < text.size(); ++i)
        (*blob)[i] = static_cast<BYTE>(text[i]);
    return S_OK;
}
