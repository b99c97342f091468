// Connection points of the automation test component and the host's event sinks.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/connpoint.h"
#include "platform/com/dispsink.h"
#include "platform/com/tests/dispatch_fixture.h"

namespace {

// One handler call as logged by a sink. The defaulted comparison lets whole logs be compared, so
// order and number of calls count as well as values.
struct Heard {
    int sink;
    LONG a;
    LONG b;
    bool operator==(const Heard&) const = default;
};

// Used by GoogleTest to print the entries when two logs differ.
std::ostream& operator<<(std::ostream& os, const Heard& h)
{
    return os << "{" << h.sink << ": " << h.a << ", " << h.b << "}";
}

// Fixture: sinks that log what they hear, each with an optional extra action run inside
// its handler after logging.
class EventsTest : public DispatchComponentTest {
protected:
    // The sink keeps its own copy of extra, but whatever that lambda captured by reference must
    // outlive the connection. m_heard has no lock, so these sinks suit only tests that fire from
    // one thread.
    ComPtr<IDispatch> MakeSink(int id, std::function<HRESULT()> extra = nullptr)
    {
        ComPtr<IDispatch> sink;
        EXPECT_EQ(CreateDispEventSink(DIID__ITestEvents,
                                      {{kIdOnValue, {kDispI4, kDispI4},
                                        [this, id, extra](const VARIANT* args) {
                                            EXPECT_EQ(args[0].vt, VT_I4);
                                            EXPECT_EQ(args[1].vt, VT_I4);
                                            // Logged before extra runs, so a sink that fails,
                                            // throws or disconnects still appears in the log.
                                            m_heard.push_back({id, args[0].lVal, args[1].lVal});
                                            return extra ? extra() : S_OK;
                                        }}},
                                      &sink),
                  S_OK);
        return sink;
    }

    // Returns the cookie needed to disconnect. Zero is never a valid cookie, so tests can use it
    // for "not connected yet".
    DWORD Advise(IUnknown* sink)
    {
        DWORD cookie = 0;
        EXPECT_EQ(AtlAdvise(m_object, sink, DIID__ITestEvents, &cookie), S_OK);
        EXPECT_NE(cookie, 0u);
        return cookie;
    }

    // Has the component raise the event through its own method. Expecting S_OK here also checks
    // that trouble in a sink is not reported to whoever caused the fire.
    void FireValue(LONG a, LONG b)
    {
        ASSERT_EQ(CallMethod(m_object, kIdFireValue, {CComVariant(a), CComVariant(b)}).hr, S_OK);
    }

    std::vector<Heard> m_heard;
};

}   // namespace

TEST_F(EventsTest, EverySinkHearsEachFireInConnectionOrder)
{
    DWORD cookies[3];
    // The temporary pointer from MakeSink ends with the statement, so from then on only the
    // connection keeps the sink alive.
    for (int i = 0; i < 3; ++i)
        cookies[i] = Advise(MakeSink(i + 1));
    EXPECT_LT(cookies[0], cookies[1]);
    EXPECT_LT(cookies[1], cookies[2]);

    FireValue(10, -20);
    FireValue(11, 0x7FFFFFFF);
    // The log is grouped by fire and then by cookie order. The extreme values show that sign and
    // full 32-bit range survive the trip through VARIANTs.
    EXPECT_EQ(m_heard, (std::vector<Heard>{{1, 10, -20}, {2, 10, -20}, {3, 10, -20},
                                            {1, 11, 0x7FFFFFFF}, {2, 11, 0x7FFFFFFF}, {3, 11, 0x7FFFFFFF}}));

    for (DWORD cookie : cookies)
        EXPECT_EQ(AtlUnadvise(m_object, DIID__ITestEvents, cookie), S_OK);
    EXPECT_EQ(AtlUnadvise(m_object, DIID__ITestEvents, cookies[0]), CONNECT_E_NOCONNECTION) << "a second Unadvise";
    EXPECT_EQ(AtlUnadvise(m_object, DIID__ITestEvents, 0), CONNECT_E_NOCONNECTION);
    m_heard.clear();
    FireValue(1, 2);
    EXPECT_TRUE(m_heard.empty());

    // A cookie is never given twice while the point lives.
    const DWORD next = Advise(MakeSink(4));
    // All three earlier connections are gone by now, so a point that reused free cookies would
    // fail here.
    EXPECT_GT(next, cookies[2]);
    EXPECT_EQ(AtlUnadvise(m_object, DIID__ITestEvents, next), S_OK);
}

TEST_F(EventsTest, ASinkMayUnadviseItselfOrAdviseAnotherDuringAFire)
{
    DWORD selfCookie = 0;
    ComPtr<IDispatch> fourth = MakeSink(4);
    DWORD fourthCookie = 0;
    {
        // Sink 1 disconnects itself; the point then holds its last reference, so the sink
        // dies as soon as the fire lets go of it.
        ComPtr<IDispatch> first = MakeSink(1, [&] { return AtlUnadvise(m_object, DIID__ITestEvents, selfCookie); });
        // The lambda holds selfCookie by reference and reads it during the fire, so it may be
        // assigned after the sink was made.
        selfCookie = Advise(first);
    }
    Advise(MakeSink(2, [&] {
        // Without this check sink 2 would connect the fourth sink again on every fire.
        if (fourthCookie == 0)
            fourthCookie = Advise(fourth);
        return S_OK;
    }));
    Advise(MakeSink(3));

    FireValue(1, 1);
    EXPECT_EQ(m_heard, (std::vector<Heard>{{1, 1, 1}, {2, 1, 1}, {3, 1, 1}}))
        << "the sink advised during the fire hears the next one";
    m_heard.clear();
    // Sink 1 has left and the fourth sink has joined at the end, so this round gives 2, 3, 4 where
    // the first gave 1, 2, 3.
    FireValue(2, 2);
    EXPECT_EQ(m_heard, (std::vector<Heard>{{2, 2, 2}, {3, 2, 2}, {4, 2, 2}}));
}

TEST_F(EventsTest, ASinkUnadvisedByAnEarlierSinkIsNotCalled)
{
    DWORD secondCookie = 0;
    Advise(MakeSink(1, [&] { return AtlUnadvise(m_object, DIID__ITestEvents, secondCookie); }));
    secondCookie = Advise(MakeSink(2));
    Advise(MakeSink(3));
    // Sink 2 was connected when the fire began, so going by the list as it stood then is not
    // enough: a sink has to be still connected when its turn comes.
    FireValue(5, 6);
    EXPECT_EQ(m_heard, (std::vector<Heard>{{1, 5, 6}, {3, 5, 6}}));
}

TEST_F(EventsTest, AFailingSinkDoesNotStopTheRest)
{
    Advise(MakeSink(1, [] { return E_FAIL; }));
    // The exception must not travel through the fire, or sink 3 would never be called and
    // FireValue would not see S_OK.
    Advise(MakeSink(2, []() -> HRESULT { throw std::runtime_error("sink broke"); }));

    // A sink that does not speak IDispatch properly at all: refuses every call.
    ComPtr<IDispatch> refusing;
    // With no handlers the sink still answers for the event interface, so it can be connected, but
    // it has nothing to run for the event.
    ASSERT_EQ(CreateDispEventSink(DIID__ITestEvents, {}, &refusing), S_OK);
    Advise(refusing);
    Advise(MakeSink(3));

    FireValue(7, 8);
    EXPECT_EQ(m_heard, (std::vector<Heard>{{1, 7, 8}, {2, 7, 8}, {3, 7, 8}}));
}

TEST_F(EventsTest, AdviseNeedsTheEventInterfaceAndTheRightPoint)
{
    ComPtr<IDispatch> wrong;
    // This sink answers for ITestDual instead of the event interface, so the point exists but
    // cannot use it.
    ASSERT_EQ(CreateDispEventSink(IIDOf<ITestDual>(), {}, &wrong), S_OK);
    // A non-zero start shows that a failed AtlAdvise resets the cookie.
    DWORD cookie = 99;
    EXPECT_EQ(AtlAdvise(m_object, wrong, DIID__ITestEvents, &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(AtlAdvise(m_object, MakeSink(1), IIDOf<ITestDual>(), &cookie), CONNECT_E_NOCONNECTION)
        << "no point for an interface the object does not fire";
    EXPECT_EQ(AtlAdvise(m_object, nullptr, DIID__ITestEvents, &cookie), E_INVALIDARG);

    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(m_object.QueryInterface(&container), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(DIID__ITestEvents, &point), S_OK);
    // The point itself reports a null sink as E_POINTER, whereas AtlAdvise above gives
    // E_INVALIDARG, so callers should not test for just one of them.
    EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
    IID iid{};
    ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, DIID__ITestEvents);
    ComPtr<IConnectionPointContainer> back;
    // Compared by identity because the container may be another interface pointer of the same
    // object.
    ASSERT_EQ(point->GetConnectionPointContainer(&back), S_OK);
    EXPECT_TRUE(IsSameObject(back, m_object));
    ComPtr<IConnectionPoint> again;
    ASSERT_EQ(point.QueryInterface(&again), S_OK);
    EXPECT_EQ(again.Get(), point.Get());
}

TEST_F(EventsTest, EnumeratorsListPointsAndConnections)
{
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(m_object.QueryInterface(&container), S_OK);
    ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(&points), S_OK);
    IConnectionPoint* got[2] = {nullptr, nullptr};
    ULONG fetched = 0;
    // Asking for two when there is one gives S_FALSE, yet the one returned is valid and owned by
    // the caller. Check fetched, not just the result.
    EXPECT_EQ(points->Next(2, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    IID iid{};
    ASSERT_EQ(got[0]->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, DIID__ITestEvents);
    ComPtr<IConnectionPoint> point;
    // Takes over the reference that Next handed out, so no separate Release is needed.
    point.Attach(got[0]);

    const DWORD c1 = Advise(MakeSink(1));
    const DWORD c2 = Advise(MakeSink(2));
    ComPtr<IEnumConnections> connections;
    ASSERT_EQ(point->EnumConnections(&connections), S_OK);
    EXPECT_EQ(AtlUnadvise(m_object, DIID__ITestEvents, c1), S_OK) << "the enumerator keeps its own list";
    CONNECTDATA data[3] = {};
    // Both connections are listed although c1 has ended, since the list was fixed when the
    // enumerator was made. S_FALSE only says that fewer than three were left.
    ASSERT_EQ(connections->Next(3, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(data[0].dwCookie, c1);
    EXPECT_EQ(data[1].dwCookie, c2);
    // Next returns each pUnk with a reference of its own, which the caller has to release.
    for (ULONG i = 0; i < fetched; ++i)
        data[i].pUnk->Release();

    ComPtr<IEnumConnections> clone;
    ASSERT_EQ(connections->Reset(), S_OK);
    ASSERT_EQ(connections->Skip(1), S_OK);
    // The clone starts at the original's position. After Reset and Skip(1) that is the second
    // entry, so its first Next yields c2 and the following Skip(1) runs off the end.
    ASSERT_EQ(connections->Clone(&clone), S_OK);
    // The count may be null only when a single item is asked for; S_OK then already says that it
    // was fetched.
    ASSERT_EQ(clone->Next(1, data, nullptr), S_OK);
    EXPECT_EQ(data[0].dwCookie, c2);
    data[0].pUnk->Release();
    EXPECT_EQ(clone->Skip(1), S_FALSE);
    EXPECT_EQ(connections->Next(2, data, nullptr), E_POINTER) << "more than one needs a count";
}

TEST_F(EventsTest, AConnectionEndsWithItsOwner)
{
    {
        EventConnection connection;
        ASSERT_EQ(connection.Connect(m_object, DIID__ITestEvents, MakeSink(1)), S_OK);
        EXPECT_TRUE(connection.IsConnected());
        FireValue(1, 2);
        // Connecting again drops the earlier connection, so the pair 3, 4 reaches sink 2 alone.
        EXPECT_EQ(connection.Connect(m_object, DIID__ITestEvents, MakeSink(2)), S_OK) << "replaces the first";
        FireValue(3, 4);
    }
    // The owner's destructor has disconnected by now, so this fire leaves no entry in the log.
    FireValue(5, 6);
    EXPECT_EQ(m_heard, (std::vector<Heard>{{1, 1, 2}, {2, 3, 4}}));
    EventConnection idle;
    // Disconnecting when nothing is connected gives S_FALSE, which is still a success code.
    EXPECT_EQ(idle.Disconnect(), S_FALSE);
}

TEST_F(EventsTest, FiresAndConnectionsFromManyThreads)
{
    // Free-threaded: fires run while other threads connect and disconnect sinks.
    std::atomic<int> heard{0};
    // Used in place of MakeSink because handlers run on several threads at once: it touches only
    // the atomic counter, never m_heard.
    auto counting = [&] {
        ComPtr<IDispatch> sink;
        EXPECT_EQ(CreateDispEventSink(DIID__ITestEvents,
                                      {{kIdOnValue, {kDispI4, kDispI4}, [&](const VARIANT*) {
                                            heard.fetch_add(1);
                                            return S_OK;
                                        }}},
                                      &sink),
                  S_OK);
        return sink;
    };
    // Connected before the first thread starts and released after the last is joined, so it is
    // there for every fire.
    const DWORD steady = Advise(counting());
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                FireValue(i, t);
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            // Connects and disconnects without pause, so the list of sinks keeps changing under
            // the fires. How many events these short-lived sinks hear depends on timing.
            for (int i = 0; i < 200; ++i) {
                DWORD cookie = 0;
                ASSERT_EQ(AtlAdvise(m_object, counting(), DIID__ITestEvents, &cookie), S_OK);
                ASSERT_EQ(AtlUnadvise(m_object, DIID__ITestEvents, cookie), S_OK);
            }
        });
    // The threads use heard, counting and the fixture by reference, so they must end before the
    // test does.
    for (auto& t : threads)
        t.join();
    // Two threads with 200 fires each give the steady sink 400 calls. The short-lived sinks can
    // only add to that, hence a lower bound and not an exact number.
    EXPECT_GE(heard.load(), 400) << "the steady sink heard every fire";
    EXPECT_EQ(AtlUnadvise(m_object, DIID__ITestEvents, steady), S_OK);
}

TEST(DispEventSink, CoercesArgumentsToTheHandlersTypes)
{
    // Pairs a VARIANT type with a number. The flag handler records both from its one argument; the
    // value handler records the type of its second argument and the number of its first.
    std::vector<std::pair<VARTYPE, LONG>> got;
    ComPtr<IDispatch> sink;
    ASSERT_EQ(CreateDispEventSink(DIID__ITestEvents,
                                  {{kIdOnFlag, {kDispBool}, [&](const VARIANT* a) {
                                        got.emplace_back(a[0].vt, a[0].boolVal);
                                        return S_OK;
                                    }},
                                   {kIdOnValue, {kDispI4, DispOptional(kDispVariant)}, [&](const VARIANT* a) {
                                        got.emplace_back(a[1].vt, a[0].lVal);
                                        return S_OK;
                                    }}},
                                  &sink),
              S_OK);

    // The pad sends its focus flag as a 16-bit integer although it declares a boolean.
    InvokeResult r = CallMethod(sink, kIdOnFlag, {CComVariant(1, VT_I2)});
    // The 16-bit 1 reaches the handler as VT_BOOL holding VARIANT_TRUE, which is -1, and not as a
    // plain 1.
    EXPECT_EQ(r.hr, S_OK);
    // The text "12" is converted to the integer 12. The optional second argument is left out and
    // arrives as VT_ERROR, the usual mark for a missing one, so a handler has to check the type
    // before using it.
    r = CallMethod(sink, kIdOnValue, {CComVariant(u"12")});
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(got, (std::vector<std::pair<VARTYPE, LONG>>{{VT_BOOL, VARIANT_TRUE}, {VT_ERROR, 12}}));

    // Each failure has its own code: text that is no boolean, a required argument left out, more
    // arguments than declared, and an identifier without a handler.
    EXPECT_EQ(CallMethod(sink, kIdOnFlag, {CComVariant(u"maybe")}).hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(CallMethod(sink, kIdOnFlag, {}).hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(CallMethod(sink, kIdOnValue, {CComVariant(1), CComVariant(2), CComVariant(3)}).hr,
              DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(CallMethod(sink, 77, {}).hr, DISP_E_MEMBERNOTFOUND);
    {
        InvokeArgs none(std::initializer_list<CComVariant>{});
        EXPECT_EQ(InvokeMember(sink, kIdOnFlag, DISPATCH_PROPERTYGET, none.Positional()).hr, DISP_E_MEMBERNOTFOUND)
            << "events are methods";
    }

    ComPtr<IUnknown> asEvents;
    // The sink answers for the event interface it was created with, using its own identity, which
    // is what a connection point asks for on Advise.
    EXPECT_EQ(sink->QueryInterface(DIID__ITestEvents, reinterpret_cast<void**>(&asEvents)), S_OK);
    EXPECT_TRUE(IsSameObject(asEvents, sink));
    ComPtr<ITestDual> other;
    EXPECT_EQ(sink.QueryInterface(&other), E_NOINTERFACE);

    ComPtr<IDispatch> bad;
    // Nine argument types, or a null handler as in the next case, are refused when the sink is
    // created, so a bad handler list shows up before any event is fired.
    EXPECT_EQ(CreateDispEventSink(DIID__ITestEvents, {{1, std::vector<DispType>(9, kDispI4), [](const VARIANT*) {
                                                           return S_OK;
                                                       }}},
                                  &bad),
              E_INVALIDARG);
    EXPECT_EQ(CreateDispEventSink(DIID__ITestEvents, {{1, {}, nullptr}}, &bad), E_INVALIDARG);
}
