// The keyed identity of found objects: MonikerKey against IsEqual over every pair of a
// generated table of monikers, and the index's answers (duplicates, children in list order,
// monikers of other classes) through the engine and directly.
#include <gtest/gtest.h>

#include "platform/base/textconv.h"
#include "platform/com/comobject.h"
#include "platform/com/taskmem.h"
#include "serversearch/engine/foundindex.h"
#include "serversearch/engine/monikerkey.h"
#include "serversearch/engine/searchengine.h"
#include "serversearch/engine/tests/servedmonikers.h"
#include "testsupport/stubmoniker.h"

namespace {

using namespace NSServerSearch;

ComPtr<IMoniker> Parsed(const std::u16string& text)
{
    ComPtr<IBindCtx> context;
    EXPECT_EQ(CreateBindCtx(0, &context), S_OK);
    ComPtr<IMoniker> m;
    ULONG eaten = 0;
    EXPECT_EQ(MkParseDisplayName(context, text.c_str(), &eaten, &m), S_OK) << Utf16ToUtf8(text);
    return m;
}

// A moniker of a class the moniker server does not have: equal to every moniker of the same
// label, whatever else it is.
class ForeignMoniker : public ComObjectRoot, public StubMoniker {
public:
    BEGIN_COM_MAP(ForeignMoniker)
        COM_INTERFACE_ENTRY(IMoniker)
    END_COM_MAP()

    std::u16string label;
    int equalCalls = 0;

    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = MakeGuid("{5D7E0A11-2B3C-4D5E-8F90-A1B2C3D4E5F6}");
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP IsEqual(IMoniker* other) override
    {
        ++equalCalls;
        auto* foreign = dynamic_cast<ForeignMoniker*>(other);
        return foreign && foreign->label == label ? S_OK : S_FALSE;
    }
    STDMETHODIMP GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override
    {
        *name = CoTaskMemStrDup(label);
        return S_OK;
    }
    STDMETHODIMP IsSystemMoniker(DWORD* kind) override
    {
        *kind = MKSYS_NONE;
        return S_FALSE;
    }
};

ComPtr<IMoniker> Foreign(const char16_t* label)
{
    ComObject<ForeignMoniker>* m = nullptr;
    EXPECT_EQ(CreateComObject(&m), S_OK);
    m->label = label;
    ComPtr<IMoniker> out(static_cast<IMoniker*>(m));
    m->Release();
    return out;
}

class FoundIndex : public ::testing::Test {
protected:
    ServedMonikers m_monikers;
};

// Every pair of a table of network, item and composite monikers that differ in the parts
// IsEqual reads (class, machine id, item name, order of parts, nesting) and in the parts it
// does not (bind text, protocols): two keys are the same exactly when IsEqual says S_OK.
TEST_F(FoundIndex, KeysAreEqualExactlyWhenIsEqualSaysSo)
{
    const std::u16string classes[] = {u"{0B3EF77D-295D-11D8-823E-0008C7B3416D}", u"{0B3EF755-295D-11D8-823E-0008C7B3416D}"};
    const std::u16string machines[] = {u"m1", u"M1", u"m2", u""};
    const std::u16string bars[] = {u"", u"host{http://127.0.0.2:3107}", u"host{http://127.0.0.3:3107}"};
    std::vector<std::u16string> nets;
    for (const auto& c : classes)
        for (const auto& m : machines)
            for (const auto& b : bars)
                for (const char16_t* protocols : {u"", u",MHOLT"})
                    nets.push_back(u"NetMoniker:" + std::u16string(protocols) + u":" + c + u":" + m + u":" + b);
    std::vector<std::u16string> texts = nets;
    for (const char16_t* item : {u"ItemMoniker:a", u"ItemMoniker:A", u"ItemMoniker:a b"})
        texts.push_back(item);
    for (const auto& n : {nets[0], nets[1], nets[9], nets[20]}) {
        for (const char16_t* item : {u"a", u"b"}) {
            texts.push_back(u"ComMoniker:" + n + u"~ItemMoniker:" + item);
            texts.push_back(u"ComMoniker:ComMoniker:" + n + u"~ItemMoniker:" + item + u"~ItemMoniker:c");
            texts.push_back(u"ComMoniker:" + n + u"~ComMoniker:ItemMoniker:" + item + u"~ItemMoniker:c");
        }
    }
    std::vector<ComPtr<IMoniker>> monikers;
    std::vector<std::optional<std::u16string>> keys;
    for (const auto& t : texts) {
        monikers.push_back(Parsed(t));
        ASSERT_TRUE(monikers.back()) << Utf16ToUtf8(t);
        std::optional<std::u16string> key;
        ASSERT_EQ(MonikerKey(monikers.back(), key), S_OK) << Utf16ToUtf8(t);
        ASSERT_TRUE(key) << Utf16ToUtf8(t);
        keys.push_back(key);
    }
    int equalPairs = 0;
    for (std::size_t i = 0; i < monikers.size(); ++i) {
        for (std::size_t j = 0; j < monikers.size(); ++j) {
            const bool equal = monikers[i]->IsEqual(monikers[j]) == S_OK;
            equalPairs += equal && i != j;
            EXPECT_EQ(*keys[i] == *keys[j], equal) << Utf16ToUtf8(texts[i]) << " / " << Utf16ToUtf8(texts[j]);
        }
    }
    EXPECT_GT(equalPairs, 0);   // bind texts and protocols made equal pairs
    std::optional<std::u16string> none{u"x"};
    EXPECT_EQ(MonikerKey(Foreign(u"f"), none), S_OK);
    EXPECT_FALSE(none);
    EXPECT_EQ(MonikerKey(nullptr, none), E_POINTER);
}

// The same object found through two addresses is stored once; a parent's children come
// newest first whether the parent is keyed or not, and monikers of other classes are found
// through their own IsEqual.
TEST_F(FoundIndex, DuplicatesChildrenAndMonikersOfOtherClasses)
{
    CFoundObjectIndex index;
    auto add = [&](ComPtr<IMoniker> m, ComPtr<IMoniker> parent, const char16_t* name) {
        SFoundObject o;
        o.moniker = std::move(m);
        o.parent = std::move(parent);
        o.name = name;
        return index.Add(std::move(o));
    };
    const std::u16string server = u"NetMoniker::{0B3EF77D-295D-11D8-823E-0008C7B3416D}:srv:";
    ComPtr<IMoniker> foreignParent = Foreign(u"p");
    EXPECT_TRUE(add(Parsed(server + u"host{http://127.0.0.2:3107}"), nullptr, u"server"));
    EXPECT_FALSE(add(Parsed(server + u"host{http://127.0.0.3:3107}"), nullptr, u"again"));
    EXPECT_FALSE(add(nullptr, nullptr, u"none"));
    EXPECT_TRUE(add(Parsed(u"ComMoniker:" + server + u"~ItemMoniker:u1"), Parsed(server), u"u1"));
    EXPECT_TRUE(add(Foreign(u"f1"), Parsed(server), u"f1"));
    EXPECT_TRUE(add(Parsed(u"ComMoniker:" + server + u"~ItemMoniker:u2"), Parsed(server), u"u2"));
    EXPECT_FALSE(add(Foreign(u"f1"), nullptr, u"f1 again"));
    EXPECT_TRUE(add(Parsed(u"ItemMoniker:k1"), foreignParent, u"k1"));
    EXPECT_TRUE(add(Parsed(u"ItemMoniker:k2"), Foreign(u"p"), u"k2"));
    EXPECT_EQ(index.Size(), 6u);

    ASSERT_NE(index.Find(Parsed(server)), nullptr);
    EXPECT_EQ(index.Find(Parsed(server))->name, u"server");
    ASSERT_NE(index.Find(Foreign(u"f1")), nullptr);
    EXPECT_EQ(index.Find(Foreign(u"f1"))->name, u"f1");
    EXPECT_EQ(index.Find(Foreign(u"f2")), nullptr);
    EXPECT_EQ(index.Find(Parsed(u"ItemMoniker:u1")), nullptr);

    auto names = [&](IMoniker* parent) {
        std::vector<CFoundObjectIndex::SRecord*> children;
        EXPECT_EQ(index.Children(parent, children), S_OK);
        std::vector<std::string> out;
        for (auto* r : children)
            out.push_back(Utf16ToUtf8(r->name));
        return out;
    };
    EXPECT_EQ(names(Parsed(server + u"host{http://127.0.0.9:1}")), (std::vector<std::string>{"u2", "f1", "u1"}));
    EXPECT_EQ(names(Foreign(u"p")), (std::vector<std::string>{"k2", "k1"}));
    EXPECT_TRUE(names(Parsed(u"ItemMoniker:none")).empty());
    index.Clear();
    EXPECT_EQ(index.Size(), 0u);
    EXPECT_EQ(index.Find(Parsed(server)), nullptr);
}

// A thousand cameras of one server through the engine: each is stored once, a camera
// found again is refused, and the depth-2 walk gives them grouped by unit in storing order.
TEST_F(FoundIndex, ThousandsOfObjectsOfOneServerKeepTheirOrderAndIdentity)
{
    ComObject<CServerHostSearchEngine>* engine = nullptr;
    ASSERT_EQ(CreateComObject(&engine), S_OK);
    const std::u16string server = u"NetMoniker::{0B3EF77D-295D-11D8-823E-0008C7B3416D}:srv:";
    ComPtr<IMoniker> serverMoniker = Parsed(server);
    auto object = [](DWORD type, ComPtr<IMoniker> m, ComPtr<IMoniker> parent, std::u16string name) {
        SFoundObject o;
        o.type = type;
        o.moniker = std::move(m);
        o.parent = std::move(parent);
        o.name = std::move(name);
        return o;
    };
    constexpr int kUnits = 10, kCameras = 100;
    std::vector<std::string> expected;
    for (int u = 0; u < kUnits; ++u) {
        const std::u16string unitText = u"ComMoniker:" + server + u"~ItemMoniker:u" + Utf8ToUtf16(std::to_string(u));
        ComPtr<IMoniker> unit = Parsed(unitText);
        engine->AddFoundObject(object(kTypeVideoUnit, unit, serverMoniker, u"unit"));
        ComPtr<IMoniker> first;
        for (int c = 0; c < kCameras; ++c) {
            const std::u16string name = Utf8ToUtf16(std::to_string(u) + "." + std::to_string(c));
            ComPtr<IMoniker> camera = Parsed(u"ComMoniker:" + unitText + u"~ItemMoniker:c" + name);
            if (!first)
                first = Parsed(u"ComMoniker:" + unitText + u"~ItemMoniker:c" + name);
            engine->AddFoundObject(object(kTypeVideoSource, camera, unit, name));
            expected.push_back(Utf16ToUtf8(name));
        }
        // The unit's first camera again, as another moniker object: refused.
        engine->AddFoundObject(object(kTypeVideoSource, first, unit, u"again"));
    }
    engine->AddFoundObject(object(kTypeVideoCameraServer, Parsed(server + u"host{http://127.0.0.2:3107}"), nullptr, u"srv"));
    engine->SelectObject(serverMoniker);
    ComPtr<IEnumMoniker> cameras;
    ASSERT_EQ(engine->GetObjectMonikerEnumerator(kTypeVideoSource, serverMoniker, 2, &cameras), S_OK);
    std::vector<std::string> seen;
    for (ComPtr<IMoniker> m; cameras->Next(1, &m, nullptr) == S_OK; m = nullptr) {
        LPOLESTR name = nullptr;
        ASSERT_EQ(engine->GetObjectName(m, 0, &name), S_OK);
        seen.push_back(Utf16ToUtf8(name));
        CoTaskMemFree(name);
    }
    EXPECT_EQ(seen, expected);
    engine->Release();
}

}   // namespace
