// The automation object, its requests, the link a controller reaches it on, and the
// registration switches.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <future>
#include <string>
#include <vector>

#include "client/app/automation.h"
#include "client/app/automationlink.h"
#include "platform/base/guid.h"
#include "platform/com/bstr.h"
#include "platform/ipc/localchannel.h"
#include "platform/registry/registry.h"
#include "testsupport/offscreen.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"
#include "testsupport/waitfor.h"

namespace {

// Knobs: the labels and programs that exist. Records every call.
struct AutomationRecorder {
    std::vector<std::string> labels{"Gate by HOST", ""};
    std::vector<std::string> programs{"Round"};
    std::vector<std::string> calls;
    // Gets the object's pointer when it is created and null when it is released, so one object's
    // whole life leaves exactly two entries here.
    std::vector<void*> bindings;
    int closes = 0;

    // The callbacks hold a pointer to this recorder, so it must outlive the objects made from
    // them. The tests declare the recorder before the object or link, which are then destroyed
    // first and can still report their release here.
    SAutomationTargets Targets()
    {
        SAutomationTargets targets;
        targets.selectDevice = [this](const std::string& label) {
            calls.push_back("select " + label);
            // The match is exact and compares case, so "Gate by HOST" is found while "Gate by
            // host" would not be.
            return std::find(labels.begin(), labels.end(), label) != labels.end();
        };
        targets.runProgram = [this](const std::string& name) {
            calls.push_back("run " + name);
            return std::find(programs.begin(), programs.end(), name) != programs.end();
        };
        targets.stopProgram = [this] { calls.push_back("stop"); };
        targets.bindWindow = [this](void* object) { bindings.push_back(object); };
        targets.closeAfterExit = [this] { ++closes; };
        return targets;
    }
};

// Makes one call by the route a controller's request takes: encoded to bytes, run on the object,
// and the reply bytes decoded. The cases below therefore check the encoding along with the
// dispatch. An unreadable reply fails the test, but a default reply is returned so that the caller
// can go on.
SAutomationReply Call(IDispatch* object, DISPID dispid, std::optional<std::string> argument)
{
    const std::optional<SAutomationReply> reply =
        DecodeAutomationReply(RunAutomationRequest(object, EncodeAutomationRequest({dispid, std::move(argument)})));
    EXPECT_TRUE(reply.has_value());
    return reply.value_or(SAutomationReply{});
}

TEST(Automation, MethodsByDispatchId)
{
    AutomationRecorder recorder;
    ComPtr<IDispatch> object = CreateTolvaneCliAutomation(recorder.Targets());
    ASSERT_TRUE(object);
    // The window is bound by the creation itself, before any method has been called.
    ASSERT_EQ(recorder.bindings.size(), 1u);
    EXPECT_NE(recorder.bindings[0], nullptr);

    struct Case {
        DISPID dispid;
        std::optional<std::string> argument;
        HRESULT hr;
        int value;
        const char* call;
    };
    // A label or program that is not found is still a successful call: S_OK with value 0. Only a
    // wrong argument count or an unknown id gives a failure code, and then no target may be
    // reached, which the null call text stands for.
    const Case cases[] = {
        {kIdSelect, "Gate by HOST", S_OK, 1, "select Gate by HOST"},
        {kIdSelect, "Yard by HOST", S_OK, 0, "select Yard by HOST"},
        {kIdSelect, "", S_OK, 1, "select "},   // the current device
        {kIdRunProg, "Round", S_OK, 1, "run Round"},
        {kIdRunProg, "Absent", S_OK, 0, "run Absent"},
        {kIdStopProg, std::nullopt, S_OK, 0, "stop"},
        {kIdSelect, std::nullopt, DISP_E_BADPARAMCOUNT, 0, nullptr},
        {kIdStopProg, "extra", DISP_E_BADPARAMCOUNT, 0, nullptr},
        {99, std::nullopt, DISP_E_MEMBERNOTFOUND, 0, nullptr},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the comparison below sees this case's call alone and an
        // earlier one cannot hide a missing call.
        recorder.calls.clear();
        const SAutomationReply reply = Call(object.Get(), c.dispid, c.argument);
        EXPECT_EQ(reply.hr, c.hr) << c.dispid;
        EXPECT_EQ(reply.value, c.value) << c.dispid;
        if (c.call)
            EXPECT_EQ(recorder.calls, std::vector<std::string>{c.call});
        else
            EXPECT_TRUE(recorder.calls.empty());
    }

    // Names resolve to the same ids.
    const char16_t* names[] = {u"RunProg", u"StopProg", u"Exit", u"Select"};
    // The ids count from 1 in the order of the array: RunProg 1, StopProg 2, Exit 3, Select 4.
    // Reordering the names breaks the check, since the expected id is the index plus one.
    for (DISPID expected = 1; expected <= 4; ++expected) {
        DISPID id = 0;
        // GetIDsOfNames takes pointers to non-const names, hence the cast.
        LPOLESTR name = const_cast<LPOLESTR>(names[expected - 1]);
        ASSERT_EQ(object->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
        EXPECT_EQ(id, expected);
    }

    // Without Exit the release only unbinds the window.
    object.Release();
    ASSERT_EQ(recorder.bindings.size(), 2u);
    EXPECT_EQ(recorder.bindings[1], nullptr);
    EXPECT_EQ(recorder.closes, 0);

    // After Exit the release closes the client once.
    object = CreateTolvaneCliAutomation(recorder.Targets());
    EXPECT_EQ(Call(object.Get(), kIdExit, std::nullopt).hr, S_OK);
    // Exit has answered S_OK, yet nothing is closed while the controller still holds the object;
    // the close comes with the release below.
    EXPECT_EQ(recorder.closes, 0);
    object.Release();
    EXPECT_EQ(recorder.closes, 1);
}

// A request is four bytes of dispatch id, one byte of argument count (0 or 1), then the argument's
// bytes. Each entry breaks one part of that layout, and each must still get a readable reply
// carrying E_INVALIDARG, so that a controller is not left without an answer.
TEST(Automation, MalformedRequestsMakeNoCall)
{
    AutomationRecorder recorder;
    ComPtr<IDispatch> object = CreateTolvaneCliAutomation(recorder.Targets());
    const std::vector<std::vector<std::uint8_t>> requests = {
        {},
        {4, 0, 0},
        {4, 0, 0, 0},                   // no argument count
        {4, 0, 0, 0, 2, 'a'},           // two arguments
        {2, 0, 0, 0, 0, 'x'},           // bytes after "no argument"
    };
    for (const auto& request : requests) {
        const std::optional<SAutomationReply> reply = DecodeAutomationReply(RunAutomationRequest(object.Get(), request));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->hr, E_INVALIDARG);
    }
    EXPECT_TRUE(recorder.calls.empty());
    // The decoder has to refuse bytes too: three are too few for a reply, and it gives no value
    // instead of a partly filled one.
    EXPECT_FALSE(DecodeAutomationReply({1, 2, 3}));
}

// Runs the link on the test's own thread and the controller on a second one. The link makes
// progress only while this thread processes Qt events, so a test has to pump the loop whenever it
// waits for the other side.
class AutomationLinkTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureOffscreenApplication(); }

    // Runs the event loop until the future is ready.
    template <typename T>
    static T Serve(std::future<T>& future)
    {
        // Calling get() at once would block the thread that has to serve the controller, and both
        // would wait for each other. The zero wait only polls the future between rounds of events.
        const bool ready = WaitFor(
            [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
            },
            20000);
        EXPECT_TRUE(ready);
        return future.get();
    }

    // Must stay before m_env, whose initializer reads the path. Destruction runs the other way
    // round: the variable is restored before the folder goes.
    TempDir m_runtime;
    ScopedEnv m_env{"QV_RUNTIME_DIR", m_runtime.Path()};
};

TEST_F(AutomationLinkTest, AConnectionIsOneLiveObject)
{
    AutomationRecorder recorder;
    std::unique_ptr<CAutomationLink> link =
        CAutomationLink::Start([&] { return CreateTolvaneCliAutomation(recorder.Targets()); });
    ASSERT_TRUE(link);
    struct stat info {};
    ASSERT_EQ(::stat(link->Path().c_str(), &info), 0);
    // The mask 077 picks the group and other permission bits; none may be set on the socket.
    EXPECT_EQ(info.st_mode & 077, 0u);
    EXPECT_EQ(NewestAutomationSocket(), link->Path());

    // One controller makes several calls on one object, then lets go after Exit.
    auto controller = std::async(std::launch::async, [path = link->Path()] {
        // A call without an answer adds nothing, so the list comes out shorter than the three
        // expected values and the comparison fails.
        std::vector<std::int32_t> values;
        std::unique_ptr<CAutomationClient> client = CAutomationClient::Connect(path);
        if (!client)
            return values;
        for (const char* label : {"Gate by HOST", "Nope"})
            if (const auto reply = client->Call(kIdSelect, std::string(label)))
                values.push_back(reply->value);
        if (const auto reply = client->Call(kIdExit, std::nullopt))
            values.push_back(reply->hr);
        // Returning destroys the client and so drops the connection. That lets go of the object
        // after Exit, which is what leads to the close awaited below.
        return values;
    });
    EXPECT_EQ(Serve(controller), (std::vector<std::int32_t>{1, 0, S_OK}));
    // The controller being finished does not mean that the link has noticed the hang-up; it needs
    // further rounds of events to release the object.
    ASSERT_TRUE(WaitFor(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return recorder.closes == 1;
        },
        10000));
    EXPECT_EQ(link->Connections(), 0u);
    // Three calls but only two entries, one bind and one unbind: the calls shared a single object.
    ASSERT_EQ(recorder.bindings.size(), 2u);
    EXPECT_EQ(recorder.bindings[1], nullptr);

    // An oversized request ends its connection without a call.
    recorder.calls.clear();
    auto oversized = std::async(std::launch::async, [path = link->Path()] {
        std::unique_ptr<CAutomationClient> client = CAutomationClient::Connect(path);
        // The argument alone fills the limit, so the id and the count in front of it push the
        // request over.
        return client && client->Call(kIdSelect, std::string(kAutomationRequestLimit, 'a'), 3000).has_value();
    });
    EXPECT_FALSE(Serve(oversized));
    EXPECT_TRUE(recorder.calls.empty());

    // The link going releases the objects of open connections.
    std::unique_ptr<CAutomationClient> open = CAutomationClient::Connect(link->Path());
    ASSERT_TRUE(open);
    // Connecting can succeed before the link has accepted the connection. Without this wait the
    // reset below might find no object to release.
    ASSERT_TRUE(WaitFor(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return link->Connections() == 1;
        },
        10000));
    // Copied first, because the link that owns the path is destroyed on the next line.
    const std::string path = link->Path();
    link.reset();
    // No events are processed after the reset, so the release must have happened inside the link's
    // destructor.
    EXPECT_EQ(recorder.bindings.back(), nullptr);
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    EXPECT_EQ(NewestAutomationSocket(), "");
}

TEST_F(AutomationLinkTest, AnotherUsersControllerIsRefused)
{
    AutomationRecorder recorder;
    std::unique_ptr<CAutomationLink> link =
        CAutomationLink::Start([&] { return CreateTolvaneCliAutomation(recorder.Targets()); });
    ASSERT_TRUE(link);
    // The override holds for the whole process, and both ends live in it, so each side sees a
    // foreign user id. It is put back only after the last events are processed; otherwise a
    // connection still pending could be judged by the real id.
    SetPeerUidForTesting([](int, uid_t reported) { return reported + 1; });
    auto controller = std::async(std::launch::async, [path = link->Path()] {
        std::unique_ptr<CAutomationClient> client = CAutomationClient::Connect(path);
        return client != nullptr;
    });
    // The controller's own check already refuses the link (it sees "another" user too).
    EXPECT_FALSE(Serve(controller));
    QCoreApplication::processEvents();
    SetPeerUidForTesting(nullptr);
    EXPECT_TRUE(recorder.calls.empty());
    // Stronger than the absence of calls: no object was even created for the refused controller.
    EXPECT_TRUE(recorder.bindings.empty());
    EXPECT_EQ(link->Connections(), 0u);
}

TEST(AutomationRegistration, SwitchesWriteAndRemoveOnlyTheirKeys)
{
    TempDir registry;
    ScopedEnv env{"QV_REGISTRY_DIR", registry.Path()};
    const std::string program = "/opt/veyra/bin/QVVeyra";
    const std::u16string clsidKey = u"CLSID\\" + GuidToString16(CLSID_TolvaneCliApplication);

    // A neighbour under the shared root stays whatever happens.
    CRegKey neighbour;
    ASSERT_EQ(neighbour.Create(RegRootClasses(), u"CLSID\\{00000000-0000-0000-0000-000000000001}"), ERROR_SUCCESS);
    neighbour.Close();

    EXPECT_FALSE(RunRegistrationSwitch({"-config", "x.xml", "-Embedding"}, program));
    // The switch is found behind another option, with a slash and in capitals.
    EXPECT_EQ(RunRegistrationSwitch({"-minimized", "/REGSERVER"}, program), 0);
    CRegKey key;
    std::u16string value;
    ASSERT_EQ(key.Open(RegRootClasses(), clsidKey + u"\\LocalServer32", KEY_READ), ERROR_SUCCESS);
    ASSERT_EQ(key.QueryStringValue(u"", value), ERROR_SUCCESS);
    EXPECT_EQ(value, u"/opt/veyra/bin/QVVeyra");
    key.Close();
    ASSERT_EQ(key.Open(RegRootClasses(), u"QVVeyra.Application\\CLSID", KEY_READ), ERROR_SUCCESS);
    ASSERT_EQ(key.QueryStringValue(u"", value), ERROR_SUCCESS);
    EXPECT_EQ(value, GuidToString16(CLSID_TolvaneCliApplication));
    key.Close();
    EXPECT_EQ(key.Open(RegRootClasses(), u"TypeLib\\" + GuidToString16(LIBID_TolvaneCli) + u"\\1.0", KEY_READ),
              ERROR_SUCCESS);
    key.Close();
    EXPECT_TRUE(EnsureAutomationRegistered(program));

    // The first word removes the keys; the other two run when they are already gone and must still
    // answer 0. Every round also checks that the neighbour's key survived.
    for (const char* word : {"-unregister", "/UnregServer", "-UnregisterPerUser"}) {
        EXPECT_EQ(RunRegistrationSwitch({word}, program), 0) << word;
        EXPECT_NE(key.Open(RegRootClasses(), clsidKey, KEY_READ), ERROR_SUCCESS) << word;
        EXPECT_NE(key.Open(RegRootClasses(), u"QVVeyra.Application", KEY_READ), ERROR_SUCCESS) << word;
        EXPECT_EQ(key.Open(RegRootClasses(), u"CLSID\\{00000000-0000-0000-0000-000000000001}", KEY_READ),
                  ERROR_SUCCESS);
        key.Close();
    }

    // The ordinary start writes the keys when they are missing or name another program.
    EXPECT_TRUE(EnsureAutomationRegistered(program));
    // The call before has just written the first program's path, so this one meets keys that exist
    // but name another program, and must replace the path.
    EXPECT_TRUE(EnsureAutomationRegistered("/usr/local/bin/QVVeyra"));
    ASSERT_EQ(key.Open(RegRootClasses(), clsidKey + u"\\LocalServer32", KEY_READ), ERROR_SUCCESS);
    ASSERT_EQ(key.QueryStringValue(u"", value), ERROR_SUCCESS);
    EXPECT_EQ(value, u"/usr/local/bin/QVVeyra");
}

}  // namespace
