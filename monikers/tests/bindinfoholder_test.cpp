// The bind-info holder: its strings and blob, Clone, and aggregation under a spy outer object.

#include "monikers/bindinfoholder.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "monikers/tests/monikertest.h"

using namespace monikertest;

namespace {

ComPtr<IBindProtocolInfo> NewHolder()
{
    ComPtr<IBindProtocolInfo> holder;
    EXPECT_EQ(CreateBindInfoHolder(nullptr, IID_IBindProtocolInfo, reinterpret_cast<void**>(&holder)), S_OK);
    return holder;
}

using Getter = HRESULT (STDMETHODCALLTYPE IBindProtocolInfo::*)(LPOLESTR*);
using Putter = HRESULT (STDMETHODCALLTYPE IBindProtocolInfo::*)(LPCOLESTR);
struct Field {
    const char* name;
    Putter put;
    Getter get;
};
const Field kFields[] = {
    {"local", &IBindProtocolInfo::put_LocalProtocol, &IBindProtocolInfo::get_LocalProtocol},
    {"remote", &IBindProtocolInfo::put_RemoteProtocol, &IBindProtocolInfo::get_RemoteProtocol},
    {"extra", &IBindProtocolInfo::put_ExtraProtocol, &IBindProtocolInfo::get_ExtraProtocol},
};

std::u16string Read(IBindProtocolInfo* holder, Getter get)
{
    LPOLESTR text = nullptr;
    if ((holder->*get)(&text) != S_OK || !text)
        return u"<error>";
    std::u16string value(text);
    CoTaskMemFree(text);
    return value;
}

std::vector<BYTE> ReadBlob(IUnknown* holder)
{
    ComPtr<IAuthenticationInfo> auth;
    EXPECT_EQ(holder->QueryInterface(IID_IAuthenticationInfo, reinterpret_cast<void**>(&auth)), S_OK);
    ULONG count = 77;
    BYTE* bytes = nullptr;
    EXPECT_EQ(auth->GetAuthenticationInfo(&count, &bytes), S_OK);
    EXPECT_NE(bytes, nullptr) << "an empty blob still comes as a block of size 0";
    std::vector<BYTE> blob(bytes, bytes + count);
    CoTaskMemFree(bytes);
    return blob;
}

std::array<BYTE, 128> SampleBlob()
{
    std::array<BYTE, 128> blob{};
    for (std::size_t i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<BYTE>(0xA5 ^ i);
    return blob;
}

TEST(BindInfoHolder, StringsStartEmptyAndKeepTheirValueOnBadPuts)
{
    ComPtr<IBindProtocolInfo> holder = NewHolder();
    for (const Field& f : kFields) {
        EXPECT_EQ(Read(holder, f.get), u"") << f.name;
        EXPECT_EQ(((*holder).*f.put)(u"MHOLT"), S_OK) << f.name;
        EXPECT_EQ(((*holder).*f.put)(nullptr), E_INVALIDARG) << f.name;
        EXPECT_EQ(Read(holder, f.get), u"MHOLT") << f.name;
        EXPECT_EQ(((*holder).*f.get)(nullptr), E_POINTER) << f.name;
    }
    // Each pair works on its own field.
    ASSERT_EQ(holder->put_LocalProtocol(u"MSDCOM"), S_OK);
    ASSERT_EQ(holder->put_ExtraProtocol(u""), S_OK);
    EXPECT_EQ(Read(holder, &IBindProtocolInfo::get_LocalProtocol), u"MSDCOM");
    EXPECT_EQ(Read(holder, &IBindProtocolInfo::get_RemoteProtocol), u"MHOLT");
    EXPECT_EQ(Read(holder, &IBindProtocolInfo::get_ExtraProtocol), u"");
}

TEST(BindInfoHolder, BlobIsStoredByteForByte)
{
    ComPtr<IBindProtocolInfo> holder = NewHolder();
    ComPtr<IAuthenticationInfo> auth;
    ASSERT_EQ(holder.QueryInterface(&auth), S_OK);
    EXPECT_TRUE(ReadBlob(holder).empty());

    const auto blob = SampleBlob();
    ASSERT_EQ(auth->SetAuthenticationInfo(128, blob.data()), S_OK);
    EXPECT_EQ(ReadBlob(holder), std::vector<BYTE>(blob.begin(), blob.end()));

    const struct {
        const char* what;
        ULONG count;
        const BYTE* bytes;
    } empties[] = {
        {"length 128 without bytes", 128, nullptr},
        {"length 0 with bytes", 0, blob.data()},
    };
    for (const auto& e : empties) {
        ASSERT_EQ(auth->SetAuthenticationInfo(128, blob.data()), S_OK);
        EXPECT_EQ(auth->SetAuthenticationInfo(e.count, e.bytes), S_OK) << e.what;
        EXPECT_TRUE(ReadBlob(holder).empty()) << e.what;
    }

    ULONG count = 5;
    BYTE* bytes = reinterpret_cast<BYTE*>(&count);
    EXPECT_EQ(auth->GetAuthenticationInfo(nullptr, &bytes), E_POINTER);
    EXPECT_EQ(auth->GetAuthenticationInfo(&count, nullptr), E_POINTER);
    EXPECT_EQ(count, 5u) << "nothing is written on E_POINTER";
}

TEST(BindInfoHolder, CloneIsEqualAndIndependent)
{
    ComPtr<IBindProtocolInfo> holder = NewHolder();
    ASSERT_EQ(holder->put_LocalProtocol(u"MSDCOM"), S_OK);
    ASSERT_EQ(holder->put_RemoteProtocol(u"MHOLT"), S_OK);
    ASSERT_EQ(holder->put_ExtraProtocol(u"proxy{socks://127.0.0.9:1080}"), S_OK);
    ComPtr<IAuthenticationInfo> auth;
    ASSERT_EQ(holder.QueryInterface(&auth), S_OK);
    const auto blob = SampleBlob();
    ASSERT_EQ(auth->SetAuthenticationInfo(128, blob.data()), S_OK);

    ComPtr<ICloneable> cloneable;
    ASSERT_EQ(holder.QueryInterface(&cloneable), S_OK);
    EXPECT_EQ(cloneable->Clone(nullptr), E_POINTER);
    ComPtr<IUnknown> copyUnknown;
    ASSERT_EQ(cloneable->Clone(&copyUnknown), S_OK);
    ComPtr<IBindProtocolInfo> copy;
    ASSERT_EQ(copyUnknown.QueryInterface(&copy), S_OK);
    EXPECT_FALSE(IsSameObject(copy, holder));
    for (const Field& f : kFields)
        EXPECT_EQ(Read(copy, f.get), Read(holder, f.get)) << f.name;
    EXPECT_EQ(ReadBlob(copy), ReadBlob(holder));

    ASSERT_EQ(holder->put_LocalProtocol(u"changed"), S_OK);
    ASSERT_EQ(auth->SetAuthenticationInfo(0, nullptr), S_OK);
    ASSERT_EQ(copy->put_RemoteProtocol(u"other"), S_OK);
    EXPECT_EQ(Read(copy, &IBindProtocolInfo::get_LocalProtocol), u"MSDCOM");
    EXPECT_EQ(ReadBlob(copy).size(), 128u);
    EXPECT_EQ(Read(holder, &IBindProtocolInfo::get_RemoteProtocol), u"MHOLT");
}

TEST(BindInfoHolder, ReadersSeeWholeValuesWhileAWriterReplacesThem)
{
    ComPtr<IBindProtocolInfo> holder = NewHolder();
    const std::u16string a(300, u'a');
    const std::u16string b(700, u'b');
    std::jthread writer([&](std::stop_token stop) {
        for (int i = 0; !stop.stop_requested() && i < 20000; ++i)
            EXPECT_EQ(holder->put_RemoteProtocol((i % 2 ? a : b).c_str()), S_OK);
    });
    for (int i = 0; i < 2000; ++i) {
        const std::u16string seen = Read(holder, &IBindProtocolInfo::get_RemoteProtocol);
        EXPECT_TRUE(seen.empty() || seen == a || seen == b) << seen.size();
    }
}

// An outer object that aggregates a holder and counts what reaches it.
class SpyOuter final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        ++queries;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (riid == IIDOf<IBindProtocolInfo>())
            return inner->QueryInterface(riid, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;   // the outer object hands out only the protocol interface
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }

    ComPtr<IUnknown> inner;
    int queries = 0;
    ULONG refs = 1;
};

TEST(BindInfoHolder, AggregatedItsInterfacesReachTheOuterObject)
{
    SpyOuter outer;
    ComPtr<IBindProtocolInfo> refused;
    EXPECT_EQ(CreateBindInfoHolder(&outer, IID_IBindProtocolInfo, reinterpret_cast<void**>(&refused)),
              CLASS_E_NOAGGREGATION);
    ASSERT_EQ(CreateBindInfoHolder(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);

    // The wrapper's own IUnknown answers every interface of the holder.
    ComPtr<IAuthenticationInfo> direct;
    ASSERT_EQ(outer.inner.QueryInterface(&direct), S_OK);
    EXPECT_EQ(outer.queries, 0);
    EXPECT_EQ(outer.refs, 2u) << "the holder's interfaces count on the outer object";
    direct.Release();
    EXPECT_EQ(outer.refs, 1u);

    ComPtr<IBindProtocolInfo> info;
    ASSERT_EQ(static_cast<IUnknown&>(outer).QueryInterface(IIDOf<IBindProtocolInfo>(), reinterpret_cast<void**>(&info)),
              S_OK);
    ASSERT_EQ(info->put_LocalProtocol(u"MSDCOM"), S_OK);
    EXPECT_EQ(Read(info, &IBindProtocolInfo::get_LocalProtocol), u"MSDCOM");

    const int before = outer.queries;
    ComPtr<IAuthenticationInfo> viaOuter;
    EXPECT_EQ(info.QueryInterface(&viaOuter), E_NOINTERFACE) << "the outer object's table decides";
    EXPECT_EQ(outer.queries, before + 1);
    ComPtr<IUnknown> identity;
    ASSERT_EQ(info.QueryInterface(&identity), S_OK);
    EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(&outer));
    identity.Release();
    info.Release();
    EXPECT_EQ(outer.refs, 1u);
    outer.inner.Release();
}

}   // namespace
