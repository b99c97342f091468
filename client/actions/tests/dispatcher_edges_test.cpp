// The dispatcher at its edges: the position read-out of any value a server may send, and
// the wheel's held code when no camera is selected.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cmath>
#include <limits>

#include "client/actions/tests/actiontesting.h"
#include "server/protocol/qvn2frame.h"
#include "testsupport/scopedenv.h"

namespace dispatcheredgestest {

CClientSocket* const kStream = reinterpret_cast<CClientSocket*>(0x1000);

// "verb name bits" of the move frames sent.
std::vector<std::string> MoveFrames(FakeActionHost& host)
{
    std::vector<std::string> decoded;
    for (const std::string& frame : host.channel.Frames()) {
        const auto request = ReadQvn2Frame(std::string_view(frame).substr(0, frame.size() - 1));
        if (!request)
            decoded.push_back("?");
        else if (request->verb == Qvn2Verb::Move)
            decoded.push_back("n " + std::string(request->name) + " " + std::to_string(request->x));
        else if (request->verb == Qvn2Verb::Stop)
            decoded.push_back("f " + std::string(request->name) + " " + std::to_string(request->x));
    }
    host.channel.sent.clear();
    return decoded;
}

class DispatcherEdges : public ::testing::Test {
protected:
    DispatcherEdges() { host.channel.streams = {kStream}; }

    void AnnounceGate()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(2221);
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        host.control.MergeDeviceList(kStream, address, "id1", "PC1", {Qvn2Device{"Gate", 13 * 256 + 259}});
        host.window.selection = 0;
        host.window.state.currentDevice = 0;
        host.channel.sent.clear();
    }

    // As the device list's refresh does: the held bits stop, then nothing is selected.
    void Deselect()
    {
        host.control.StopMove(0);
        host.window.selection = -1;
        host.window.state.currentDevice = -1;
    }

    FakeActionHost host;
    CActionDispatcher& dispatcher = host.dispatcher;
};

TEST(PositionReadOut, AnyValueGivesTwoDecimalsOrAWordWithoutTheLocale)
{
    ScopedLocale locale("de_DE.UTF-8");
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {12.5, "12.50"},
        {-3.25, "-3.25"},
        {0.005, "0.01"},
        {1e30, "1000000000000000019884624838656.00"},
        {-1e30, "-1000000000000000019884624838656.00"},
        {double(std::numeric_limits<float>::max()), "340282346638528859811704183484516925440.00"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PositionText(c.value), c.text) << c.value;
}

TEST_F(DispatcherEdges, HugeAndNonNumberPositionsAreShownSafely)
{
    AnnounceGate();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float pan, tilt, zoom;
        const char* message;
    } cases[] = {
        {1e30f, -1e30f, 0.0f, "Message:P:1000000015047466219876688855040.00 T:-1000000015047466219876688855040.00 Z:0.00"},
        {std::nanf(""), inf, -inf, "Message:P:nan T:inf Z:-inf"},
    };
    for (const auto& c : cases) {
        dispatcher.DropPositionRequest();
        dispatcher.RequestPosition();
        ASSERT_TRUE(dispatcher.PositionPending());
        EXPECT_TRUE(dispatcher.OnPositionAnswer(c.pan, c.tilt, c.zoom));
        EXPECT_EQ(host.calls.back(), c.message);
    }
}

// A wheel code pushed or held while no camera is selected is forgotten: a later notch the
// other way stops nothing of the camera selected then.
TEST_F(DispatcherEdges, TheWheelForgetsItsCodeWhenNoCameraIsSelected)
{
    SMouseSettings& mouse = host.window.settings.mouse;
    mouse.wheelFunc = 2;   // pan: away right (bits 2), towards left (bits 8)
    mouse.wheelTime = 500;
    const struct {
        const char* name;
        bool selectedAtNotch;   // a camera is selected at the first notch
        bool deselectAfter;     // and deselected before timer 6
        bool listChangeStops;   // the device list's change ended the move (StopMove 0)
    } cases[] = {
        {"notch without a camera", false, false, false},
        {"camera deselected before timer 6", true, true, false},
        {"the move ended by the list's change", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.window.state.wheelPadCode = -1;
        host.window.state.heldKeyBits = 0;
        host.timers.KillAll();
        if (c.selectedAtNotch)
            AnnounceGate();
        else
            Deselect();
        dispatcher.OnWheelMove(false);
        if (c.deselectAfter)
            Deselect();
        if (c.listChangeStops)
            host.control.StopMove(0);
        host.Advance(600);
        EXPECT_EQ(host.window.state.wheelPadCode, -1);
        AnnounceGate();
        MoveFrames(host);
        dispatcher.OnWheelMove(true);
        EXPECT_EQ(MoveFrames(host), std::vector<std::string>{"n Gate 8"});
        host.Advance(500);
        EXPECT_EQ(MoveFrames(host).back(), "f Gate 8");
    }

    // A code held over a reversal with the camera still selected is released first.
    host.timers.KillAll();
    host.window.state.wheelPadCode = -1;
    dispatcher.OnWheelMove(false);
    EXPECT_EQ(MoveFrames(host), (std::vector<std::string>{"n Gate 2"}));
    dispatcher.OnWheelMove(true);
    EXPECT_EQ(MoveFrames(host), (std::vector<std::string>{"f Gate 2", "n Gate 8"}));
}

}   // namespace dispatcheredgestest
