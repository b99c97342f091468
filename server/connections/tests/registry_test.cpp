/*
 * Checks which connection the registry hands out for a camera record, whether it is shared and who
 * has to delete it. Each test passes records to CreateConnection, finds the concrete class with
 * dynamic_cast and uses Count to see what the registry keeps. Hub and converter cameras share a
 * connection per COM port, types with another transport get a new one per call, and types without
 * transport get null. Placeholder types are the exception in ownership: their object is not
 * counted and belongs to the caller. CloseAll brings the count back to zero.
 */
#include "server/connections/connectionregistry.h"

#include <gtest/gtest.h>

#include <memory>

#include "server/connections/adapterconnections.h"
#include "server/connections/commconnections.h"
#include "server/connections/httpconnection.h"
#include "server/connections/serialadapters.h"
#include "server/connections/tests/commfixture.h"
#include "testsupport/waitfor.h"
#include "tools/hubsim/hubsim.h"

namespace {

// The defaults let a test name only the type when port and speed do not matter.
CCamConfig Record(int connection, int comm = 3, int speed = 9600)
{
    CCamConfig r;
    r.connection = connection;
    r.comm = comm;
    r.commSpeed = speed;
    // A name, not an address: the Dallmeier worker cannot parse it and so never dials
    // out, and the HTTP workers send nothing unless asked.
    r.addrINet = "cam.invalid";
    r.iNetUser = "admin";
    r.iNetPass = "pw";
    return r;
}

}   // namespace

using RegistryTest = SerialLineTest;

TEST_F(RegistryTest, CamerasOnOneComPortShareOneConnectionPerKind)
{
    // Nothing advances this clock, so the worker that fails to get COM3 stays in its retry pause
    // and its status holds still for the check below. Clock and hub are declared before the
    // registry so that they outlive its workers.
    ManualClock clock;
    HubSimulator hub;
    MapPort(3, hub.DevicePath());
    CConnectionRegistry registry(clock);

    CConnection* hubA = registry.CreateConnection(Record(kConnQV485Comm, 3));
    CConnection* hubB = registry.CreateConnection(Record(kConnQV485Comm, 3));
    CConnection* convA = registry.CreateConnection(Record(kConnRS485Comm, 3, 9600));
    // The differing speed does not make a new connection: kind and port alone decide, and 19200 is
    // ignored because the port already has its converter connection.
    CConnection* convB = registry.CreateConnection(Record(kConnRS485Comm, 3, 19200));
    CConnection* otherPort = registry.CreateConnection(Record(kConnRS485Comm, 4, 19200));
    ASSERT_NE(hubA, nullptr);
    EXPECT_EQ(hubA, hubB);
    EXPECT_EQ(convA, convB);
    EXPECT_NE(hubA, convA);
    EXPECT_NE(convA, otherPort);
    // Five calls leave three connections: the hub on port 3, the converter on port 3 and the
    // converter on port 4.
    EXPECT_EQ(registry.Count(), 3u);

    ASSERT_NE(dynamic_cast<CQV485CommConnection*>(hubA), nullptr);
    EXPECT_EQ(dynamic_cast<CCommThread*>(hubA)->GetBaudRate(), 9600);
    auto* conv = dynamic_cast<CRS485CommConnection*>(convA);
    ASSERT_NE(conv, nullptr);
    EXPECT_EQ(conv->GetBaudRate(), 9600) << "the first camera on the port sets the speed";
    EXPECT_EQ(dynamic_cast<CCommThread*>(otherPort)->GetBaudRate(), 19200);

    // Both kinds open COM3: one holds it, the other reports it and keeps trying.
    ASSERT_TRUE(WaitFor([&] {
        // Which worker gets the port first is a matter of timing, so both outcomes are accepted.
        // Each status is read once per poll, so both halves of the test compare the same pair.
        const std::string a = hubA->GetStatus(), b = convA->GetStatus();
        return (a == "Connected" && b == "Unable to open COM3") || (b == "Connected" && a == "Unable to open COM3");
    }));

    registry.CloseAll();
    EXPECT_EQ(registry.Count(), 0u);
}

TEST_F(RegistryTest, EveryOtherTypeGetsItsOwnConnection)
{
    CConnectionRegistry registry;
    const struct {
        int type;
        // A plain function pointer is enough because the lambdas capture nothing; it lets one
        // table hold a different cast for each type.
        bool (*isExpected)(CConnection*);
    } cases[] = {
        {kConnQV485QVDA, [](CConnection* c) { return dynamic_cast<CQV485QVDAConnection*>(c) != nullptr; }},
        {kConnIPCamera, [](CConnection* c) { return dynamic_cast<CHTTPConnection*>(c) != nullptr; }},
        {kConnCBCIPServer, [](CConnection* c) { return dynamic_cast<CHTTPConnection*>(c) != nullptr; }},
        {kConnRS485AxisHTTP, [](CConnection* c) { return dynamic_cast<CRS485AxisHTTPConnection*>(c) != nullptr; }},
        {kConnRS485QVIPHTTP, [](CConnection* c) { return dynamic_cast<CRS485QVIPHTTPConnection*>(c) != nullptr; }},
        {kConnRS485QVHIPHTTP, [](CConnection* c) { return dynamic_cast<CRS485QVHIPHTTPConnection*>(c) != nullptr; }},
        {kConnDallmeier, [](CConnection* c) { return dynamic_cast<CDallmeierConnection*>(c) != nullptr; }},
    };
    std::size_t made = 0;
    for (const auto& c : cases) {
        // Both records are identical, port included, so a shared connection would show as equal
        // pointers and as a count that grows by one instead of two. After the seven cases it
        // stands at 14.
        CConnection* first = registry.CreateConnection(Record(c.type, 1));
        CConnection* second = registry.CreateConnection(Record(c.type, 1));
        ASSERT_NE(first, nullptr) << c.type;
        EXPECT_NE(first, second) << c.type;
        EXPECT_TRUE(c.isExpected(first)) << c.type;
        made += 2;
        EXPECT_EQ(registry.Count(), made);
    }
    auto* http = dynamic_cast<CHTTPConnection*>(registry.CreateConnection(Record(kConnIPCamera)));
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->GetHost(), "cam.invalid");
    EXPECT_EQ(http->GetUser(), "admin");
    EXPECT_EQ(http->GetPassword(), "pw");
    // Polled, because the status comes from the worker's own thread, which may not have run yet
    // when CreateConnection returns.
    ASSERT_TRUE(WaitFor([&] { return http->GetStatus() == "Not connected"; })) << "the worker runs";
    registry.CloseAll();
    EXPECT_EQ(registry.Count(), 0u);
}

TEST_F(RegistryTest, TypesWithoutTransportGetNothing)
{
    CConnectionRegistry registry;
    // Named types and bare numbers, a negative one included, end the same way: a null pointer and
    // no entry in the registry. Callers must therefore check the result before using it.
    for (int type : {kConnRS485AxisTCP, kConnRS485CBCIP, kConnRS485QVDA, 14, 99, -1})
        EXPECT_EQ(registry.CreateConnection(Record(type)), nullptr) << type;
    EXPECT_EQ(registry.Count(), 0u);
}

TEST_F(RegistryTest, SdkTypesGetAnUnstartedPlaceholderTheCallerOwns)
{
    CConnectionRegistry registry;
    for (int type : {kConnHikvision, kConnBosch}) {
        EXPECT_TRUE(CConnectionRegistry::IsPlaceholderType(type));
        // The unique_ptr takes the object over because the registry keeps no record of it; without
        // an owner here, each pass would leak one.
        std::unique_ptr<CConnection> placeholder(registry.CreateConnection(Record(type)));
        auto* http = dynamic_cast<CHTTPConnection*>(placeholder.get());
        ASSERT_NE(http, nullptr);
        // The record does carry a host, user and password, but none of them reach the placeholder.
        EXPECT_TRUE(http->GetHost().empty());
        EXPECT_TRUE(http->GetUser().empty());
        EXPECT_TRUE(http->GetPassword().empty());
        EXPECT_FALSE(http->IsRunning());
        // False here does not mean that a wait timed out: there is no thread to stop.
        EXPECT_FALSE(placeholder->Stop(0)) << "never started";
        EXPECT_EQ(registry.Count(), 0u);
    }
    // An IP camera also gets a CHTTPConnection, so the class does not tell who owns the object.
    // IsPlaceholderType does, and a caller needs it to know whether to delete.
    EXPECT_FALSE(CConnectionRegistry::IsPlaceholderType(kConnIPCamera));
}
