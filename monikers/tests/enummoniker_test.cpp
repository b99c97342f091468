// Moniker enumerators: the item logic with its argument rules, clones that share and
// outlive their source, and the snapshot that an arriving enumerator is drained into.

#include "monikers/enummoniker.h"

#include <gtest/gtest.h>

#include "monikers/tests/monikertest.h"
#include "platform/com/marshal.h"
#include "platform/com/streams.h"

using namespace monikertest;

namespace enumtest {

// Three fakes named a, b and c, and a plain enumerator over them.
class ThreeItems : public ::testing::Test {
protected:
    // EXPECT is used because an ASSERT cannot stand in a constructor. The fakes are members
    // declared before m_enum, so they are destroyed after the enumerator that refers to them.
    ThreeItems()
    {
        m_items[0].displayName = u"ItemMoniker:a";
        m_items[1].displayName = u"ItemMoniker:b";
        m_items[2].displayName = u"ItemMoniker:c";
        IMoniker* const raw[3] = {&m_items[0], &m_items[1], &m_items[2]};
        EXPECT_EQ(CreatePlainEnumMoniker(raw, raw + 3, &m_enum), S_OK);
    }
    // The names the enumerator hands out from its position, one Next(1) at a time.
    static std::vector<std::u16string> Rest(IEnumMoniker* e)
    {
        std::vector<std::u16string> names;
        // Stops at any answer other than S_OK, so an error looks like the end of the list; callers
        // compare the names, or their number, to tell them apart.
        for (;;) {
            ComPtr<IMoniker> m;
            if (e->Next(1, &m, nullptr) != S_OK)
                break;
            names.push_back(DisplayName(m));
        }
        return names;
    }
    FakeMoniker m_items[3];
    ComPtr<IEnumMoniker> m_enum;
};

// The rows share one enumerator. Only the last two succeed and take a and b, so the table stays
// within the three items and no row meets the end of the list.
TEST_F(ThreeItems, ArgumentRules)
{
    IMoniker* out[5] = {};
    const struct {
        const char* what;
        ULONG count;
        IMoniker** array;
        bool withFetched;
        HRESULT hr;
        ULONG fetched;
    } cases[] = {
        {"count 0", 0, out, true, E_INVALIDARG, 0},
        {"no array", 1, nullptr, true, E_POINTER, 0},
        {"two without a fetched count", 2, out, false, E_POINTER, 0},
        {"one without a fetched count", 1, out, false, S_OK, 0},
        {"one", 1, out, true, S_OK, 1},
    };
    for (const auto& c : cases) {
        // 99 shows whether the count was written: refused calls must set it to 0 too.
        ULONG fetched = 99;
        EXPECT_EQ(m_enum->Next(c.count, c.array, c.withFetched ? &fetched : nullptr), c.hr) << c.what;
        if (c.withFetched) {
            EXPECT_EQ(fetched, c.fetched) << c.what;
        }
        // In both successful rows the count asked for is 1, so the first slot holds the only
        // reference to give back.
        if (SUCCEEDED(c.hr))
            out[0]->Release();
    }
    // Skipping nothing is an error, in line with Next for a count of 0, and not a success without
    // effect.
    EXPECT_EQ(m_enum->Skip(0), E_INVALIDARG);
    EXPECT_EQ(m_enum->Clone(nullptr), E_POINTER);
    EXPECT_EQ(m_enum->Reset(), S_OK);
}

// Goes past the end in one request, then checks that the end stays put until Reset.
TEST_F(ThreeItems, NextSkipAndReset)
{
    IMoniker* out[5] = {};
    ULONG fetched = 0;
    EXPECT_EQ(m_enum->Next(5, out, &fetched), S_FALSE);
    // ASSERT, because the loop below uses this count as its bound and releases that many pointers.
    ASSERT_EQ(fetched, 3u);
    for (ULONG i = 0; i < fetched; ++i) {
        EXPECT_EQ(out[i], static_cast<IMoniker*>(&m_items[i]));
        EXPECT_EQ(m_items[i].Refs(), 3) << "the fake's own, the enumerator's and the caller's";
        out[i]->Release();
    }
    // The list is already at its end, so skipping even one item gives S_FALSE, and the Next that
    // follows finds nothing.
    EXPECT_EQ(m_enum->Skip(1), S_FALSE);
    EXPECT_EQ(m_enum->Next(1, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(m_enum->Reset(), S_OK);
    EXPECT_EQ(m_enum->Skip(2), S_OK);
    EXPECT_EQ(Rest(m_enum), std::vector<std::u16string>{u"ItemMoniker:c"});

    // Released by hand before the counts are read; the enumerator would otherwise still hold one
    // reference to each fake.
    m_enum.Release();
    for (const FakeMoniker& item : m_items)
        EXPECT_EQ(item.Refs(), 1) << "the enumerator gives its references back";
}

// The clones are taken after a has been handed out, so both begin at b, and each of the three
// enumerators then moves without disturbing the others.
TEST_F(ThreeItems, CloneMovesOnItsOwnAndOutlivesItsSource)
{
    ComPtr<IMoniker> first;
    ASSERT_EQ(m_enum->Next(1, &first, nullptr), S_OK);
    ComPtr<IEnumMoniker> clone;
    ASSERT_EQ(m_enum->Clone(&clone), S_OK);
    ComPtr<IEnumMoniker> cloneOfClone;
    ASSERT_EQ(clone->Clone(&cloneOfClone), S_OK);
    EXPECT_EQ(Rest(m_enum), (std::vector<std::u16string>{u"ItemMoniker:b", u"ItemMoniker:c"}));
    m_enum.Release();
    // Two clones are alive, yet the count is 2: the fake's own reference and one more. The clones
    // therefore share a single list of items and do not each hold references.
    EXPECT_EQ(m_items[2].Refs(), 2) << "the source's items live on with the clones";
    EXPECT_EQ(Rest(clone), (std::vector<std::u16string>{u"ItemMoniker:b", u"ItemMoniker:c"}));
    clone.Release();
    EXPECT_EQ(Rest(cloneOfClone), (std::vector<std::u16string>{u"ItemMoniker:b", u"ItemMoniker:c"}));
    cloneOfClone.Release();
    // The shared list goes away with the last enumerator that uses it, whichever that is.
    EXPECT_EQ(m_items[2].Refs(), 1);
}

// A snapshot enumerator as the class factory makes it.
ComPtr<IEnumMoniker> FreshSnapshot()
{
    // The object starts without items and answers E_FAIL until an enumerator has been unmarshalled
    // into it.
    ComPtr<IEnumMoniker> snapshot;
    EXPECT_EQ(CreateEnumMonikerObject(nullptr, IID_IEnumMoniker, reinterpret_cast<void**>(&snapshot)), S_OK);
    return snapshot;
}

// Drains the enumerator sender into a fresh snapshot through its standard marshal data.
HRESULT Drain(IUnknown* sender, ComPtr<IEnumMoniker>& snapshot, ComPtr<IEnumMoniker>& out)
{
    ComPtr<IStream> stream;
    EXPECT_EQ(CreateMemoryStream(&stream), S_OK);
    EXPECT_EQ(CoMarshalInterface(stream, IID_IEnumMoniker, sender, MSHCTX_LOCAL, nullptr, MSHLFLAGS_NORMAL), S_OK);
    LARGE_INTEGER zero{};
    // Writing leaves the stream position behind the data, so it has to go back to the start before
    // anything can be read.
    EXPECT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    // The snapshot is handed out through a parameter of its own, so a test can look at its state
    // after a drain that failed and gave no out pointer.
    snapshot = FreshSnapshot();
    ComPtr<IMarshal> marshal;
    EXPECT_EQ(snapshot->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
    // Called on the snapshot's own IMarshal, so this very object is filled. The result is returned
    // unchecked because some tests expect an error here.
    return marshal->UnmarshalInterface(stream, IID_IEnumMoniker, reinterpret_cast<void**>(&out));
}

TEST(EnumMonikerSnapshot, FreshOneFailsAndRefusesAggregation)
{
    ComPtr<IEnumMoniker> snapshot = FreshSnapshot();
    IMoniker* out = nullptr;
    ULONG fetched = 7;
    EXPECT_EQ(snapshot->Next(1, &out, &fetched), E_FAIL);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(snapshot->Skip(1), E_FAIL);
    ComPtr<IEnumMoniker> clone;
    EXPECT_EQ(snapshot->Clone(&clone), E_FAIL);
    // Starts out non-null, so the check below shows that the refusal clears the pointer.
    void* object = &out;
    EXPECT_EQ(CreateEnumMonikerObject(snapshot, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    CLSID cls{};
    ComPtr<IMarshal> marshal;
    ASSERT_EQ(snapshot->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
    // The unmarshal class is available before any items are, as it does not depend on the
    // contents.
    EXPECT_EQ(marshal->GetUnmarshalClass(IID_IEnumMoniker, nullptr, MSHCTX_DIFFERENTMACHINE, nullptr, 0, &cls), S_OK);
    EXPECT_EQ(cls, CLSID_QVEnumMoniker);
}

// A drain starts at the sender's current position: a is taken beforehand, so the snapshot holds b
// and c only.
TEST_F(ThreeItems, SnapshotHoldsWhatTheSenderHadLeft)
{
    ComPtr<IMoniker> first;
    ASSERT_EQ(m_enum->Next(1, &first, nullptr), S_OK);
    ComPtr<IEnumMoniker> snapshot, out;
    ASSERT_EQ(Drain(m_enum, snapshot, out), S_OK);
    // Unmarshalling fills the object it is called on and returns that same object, not a second
    // enumerator.
    EXPECT_TRUE(IsSameObject(out, snapshot));
    ComPtr<IMoniker> none;
    EXPECT_EQ(m_enum->Next(1, &none, nullptr), S_FALSE) << "the sender is left at its end";
    EXPECT_EQ(Rest(snapshot), (std::vector<std::u16string>{u"ItemMoniker:b", u"ItemMoniker:c"}));
    // Rewinds to the snapshot's own first item, b. The clone copies the position, so without this
    // step it would start at the end and yield nothing.
    snapshot->Reset();
    ComPtr<IEnumMoniker> clone;
    ASSERT_EQ(snapshot->Clone(&clone), S_OK);
    snapshot.Release();
    out.Release();
    EXPECT_EQ(Rest(clone).size(), 2u);

    // An exhausted sender gives an initialised, empty snapshot.
    ComPtr<IEnumMoniker> empty, emptyOut;
    // The drain above left m_enum at its end, so this one finds no items. S_FALSE from Next then
    // tells an empty snapshot from an unfilled one, which answers E_FAIL.
    ASSERT_EQ(Drain(m_enum, empty, emptyOut), S_OK);
    IMoniker* item = nullptr;
    ULONG fetched = 9;
    EXPECT_EQ(empty->Next(1, &item, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
}

// Unlike Drain, this goes through CoUnmarshalInterface, which creates the receiving object from
// the class named in the stream; that class has to be registered first.
TEST_F(ThreeItems, MarshalledSnapshotIsDrainedInTurn)
{
    ComPtr<IEnumMoniker> snapshot, out;
    ASSERT_EQ(Drain(m_enum, snapshot, out), S_OK);
    // Passed on, the snapshot writes its class and a standard reference to itself; the
    // receiver makes a QVEnumMoniker through the registry and drains the snapshot.
    RegisteredMonikers registered;
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateMemoryStream(&stream), S_OK);
    ASSERT_EQ(CoMarshalInterface(stream, IID_IEnumMoniker, snapshot, MSHCTX_DIFFERENTMACHINE, nullptr,
                                 MSHLFLAGS_NORMAL),
              S_OK);
    LARGE_INTEGER zero{};
    ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    ComPtr<IEnumMoniker> third;
    ASSERT_EQ(CoUnmarshalInterface(stream, IID_IEnumMoniker, reinterpret_cast<void**>(&third)), S_OK);
    EXPECT_FALSE(IsSameObject(third, snapshot));
    EXPECT_EQ(Rest(third), (std::vector<std::u16string>{u"ItemMoniker:a", u"ItemMoniker:b", u"ItemMoniker:c"}));
    // Draining moves the source: whoever passes a snapshot on finds its copy at the end afterwards
    // and needs Reset to read it again.
    EXPECT_EQ(Rest(snapshot).size(), 0u) << "the snapshot was drained";
}

// A sender with knobs: it hands out `good` monikers, then answers `then` (with a null
// moniker when nullOnSuccess); endless keeps answering S_OK with a moniker.
class FaultySender final : public CountedUnknown<IEnumMoniker> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IEnumMoniker) {
            *ppv = static_cast<IEnumMoniker*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Ignores the requested count and the fetched pointer and gives one moniker per call, which is
    // enough for a receiver that asks for single items.
    STDMETHODIMP Next(ULONG, IMoniker** out, ULONG*) override
    {
        if (endless || handedOut < good) {
            ++handedOut;
            // The same fake is handed out each time, so its reference count adds up all the
            // monikers the receiver still holds.
            item.AddRef();
            *out = &item;
            return S_OK;
        }
        // A plain end of the list leaves the caller's pointer alone; errors and the null-moniker
        // success set it to null.
        if (SUCCEEDED(then) && !nullOnSuccess)
            return then;
        *out = nullptr;
        return then;
    }
    STDMETHODIMP Skip(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP Reset() override { return E_NOTIMPL; }
    STDMETHODIMP Clone(IEnumMoniker**) override { return E_NOTIMPL; }

    ULONG good = 1;
    HRESULT then = S_FALSE;
    bool nullOnSuccess = false;
    bool endless = false;
    ULONG handedOut = 0;
    FakeMoniker item;
};

// With good left at 1, the first two rows fail after one moniker has been taken, so there is
// something to give back in each of them.
TEST(EnumMonikerSnapshot, SenderFaultsFailTheDrain)
{
    constexpr HRESULT kDisconnected = HR(0x80010108);
    const struct {
        const char* what;
        HRESULT then;
        bool nullOnSuccess;
        bool endless;
        HRESULT hr;
    } cases[] = {
        {"a lost connection mid-way", kDisconnected, false, false, kDisconnected},
        {"success without a moniker", S_OK, true, false, E_UNEXPECTED},
        {"a sender that never ends", S_OK, false, true, E_OUTOFMEMORY},
    };
    for (const auto& c : cases) {
        FaultySender sender;
        sender.then = c.then;
        sender.nullOnSuccess = c.nullOnSuccess;
        sender.endless = c.endless;
        ComPtr<IEnumMoniker> snapshot, out;
        EXPECT_EQ(Drain(static_cast<IEnumMoniker*>(&sender), snapshot, out), c.hr) << c.what;
        EXPECT_FALSE(out) << c.what;
        IMoniker* item = nullptr;
        // E_FAIL means that the items collected before the fault were dropped; a partly filled
        // snapshot would answer S_OK here.
        EXPECT_EQ(snapshot->Next(1, &item, nullptr), E_FAIL) << "still uninitialised: " << c.what;
        if (c.endless) {
            // The receiver takes one moniker beyond its limit before it gives up, because only
            // that extra one shows that the sender has too many.
            EXPECT_EQ(sender.handedOut, kMaxEnumSnapshotItems + 1) << c.what;
        }
        // Let go first, so a count above 1 can only come from a reference that the drain did not
        // return.
        snapshot.Release();
        EXPECT_EQ(sender.item.Refs(), 1) << "every moniker taken is given back: " << c.what;
    }
}

}   // namespace enumtest
