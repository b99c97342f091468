// The key console through the key server simulator, and the host keys through a fake
// reader, each on the poller's timers.
#include <gtest/gtest.h>

#include <mutex>

#include "client/actions/actiontables.h"
#include "client/input/tests/inputtesting.h"
#include "platform/com/activation.h"
#include "platform/com/olerun.h"
#include "platform/host/keyserver.h"
#include "tools/keysim/keysim.h"

namespace keypolltest {

using Frames = std::vector<std::string>;

class KeyServerPoll : public ::testing::Test {
protected:
    KeyServerPoll()
    {
        rig.AnnounceCameras();
        rig.window.settings.nivoKeys.use = 1;
        // Key 3 moves Gate up; key 260 is key 4 (its low byte) and recalls a preset.
        rig.window.settings.nivoKeys.keys = {{3, 0, PtzKey(0, "Gate by PC1")}, {260, 0, Preset(7, "Yard by PC1")}};
    }
    ~KeyServerPoll() override { rig.poller->ReleaseKeyServer(); }

    KeySimulator sim;
    InputRig rig;
    const std::string up = std::to_string(PtzKeyBits(0));
};

TEST_F(KeyServerPoll, AKeyHeldAtStartFiresOnTheFirstPollAndChangesAfterwards)
{
    ASSERT_EQ(sim.Register(), S_OK);
    sim.SetKeyHeld(3, true);
    rig.poller->PollKeyServer();
    EXPECT_EQ(rig.TakeFrames(), Frames{"n Gate " + up});
    EXPECT_EQ(sim.ObjectsCreated(), 1);
    EXPECT_EQ(sim.RunCalls(), 1);   // put into the running state before use
    rig.poller->PollKeyServer();
    EXPECT_EQ(rig.TakeFrames(), Frames{});   // no change, no action

    sim.SetKeyHeld(3, false);
    sim.SetKeyHeld(4, true);
    rig.poller->PollKeyServer();
    EXPECT_EQ(rig.TakeFrames(), (Frames{"f Gate " + up, "c Yard 1830"}));
    EXPECT_EQ(sim.ObjectsCreated(), 1);   // one connection for every tick
    EXPECT_TRUE(rig.messages.empty());

    // Without `use` nothing is read.
    rig.window.settings.nivoKeys.use = 0;
    const int reads = sim.Reads();
    rig.poller->PollKeyServer();
    EXPECT_EQ(sim.Reads(), reads);
}

TEST_F(KeyServerPoll, AFailedReadPostsDropsTheServerAndReconnectsAtTheNextTick)
{
    ASSERT_EQ(sim.Register(), S_OK);
    sim.SetKnobs({{}, true, false});
    rig.poller->PollKeyServer();
    EXPECT_EQ(rig.messages, std::vector<UINT>{IDS_KEY_READ_FAILED});
    EXPECT_EQ(sim.Reads(), 1);   // the tick ends at the first failure
    EXPECT_FALSE(rig.poller->HasKeyServer());
    EXPECT_EQ(sim.LiveObjects(), 0);
    rig.poller->PollKeyServer();
    EXPECT_EQ(rig.messages, (std::vector<UINT>{IDS_KEY_READ_FAILED, IDS_KEY_READ_FAILED}));
    EXPECT_EQ(sim.ObjectsCreated(), 2);

    sim.SetKnobs({{3}, false, false});
    rig.poller->PollKeyServer();
    EXPECT_EQ(rig.TakeFrames(), Frames{"n Gate " + up});
    EXPECT_EQ(sim.ObjectsCreated(), 3);
    EXPECT_EQ(rig.messages.size(), 2u);
}

TEST_F(KeyServerPoll, WithoutAServerTheMessageComesOnceUntilAConnectionSucceeds)
{
    for (int tick = 0; tick < 3; ++tick)
        rig.poller->PollKeyServer();   // class missing
    EXPECT_EQ(rig.messages, std::vector<UINT>{IDS_KEY_SERVER_FAILED});

    ASSERT_EQ(sim.Register(), S_OK);
    sim.SetKnobs({{}, false, true});   // creation refused: still the same failure
    rig.poller->PollKeyServer();
    EXPECT_EQ(rig.messages.size(), 1u);

    sim.SetKnobs({});
    rig.poller->PollKeyServer();
    EXPECT_TRUE(rig.poller->HasKeyServer());
    // Connected once: the next failure to connect is reported again.
    rig.poller->ReleaseKeyServer();
    sim.Revoke();
    rig.poller->PollKeyServer();
    rig.poller->PollKeyServer();
    EXPECT_EQ(rig.messages, (std::vector<UINT>{IDS_KEY_SERVER_FAILED, IDS_KEY_SERVER_FAILED}));
}

// An object that knows nothing but IUnknown.
class PlainObject final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = riid == IID_IUnknown ? this : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

TEST(KeyServerCreation, MadeInProcessPutIntoTheRunningStateOrRefused)
{
    INivoKeyServer* server = nullptr;
    EXPECT_TRUE(FAILED(CreateNivoKeyServer(&server)));   // no class
    EXPECT_EQ(server, nullptr);

    KeySimulator sim;
    ASSERT_EQ(sim.Register(), S_OK);
    sim.SetKnobs({{}, false, true});
    EXPECT_EQ(CreateNivoKeyServer(&server), E_ACCESSDENIED);
    EXPECT_EQ(server, nullptr);
    sim.SetKnobs({{9}, false, false});
    ASSERT_EQ(CreateNivoKeyServer(&server), S_OK);
    EXPECT_EQ(sim.RunCalls(), 1);
    SHORT state = 0;
    EXPECT_EQ(server->GetKeyState(9, &state), S_OK);
    EXPECT_NE(state, 0);
    server->Release();
    EXPECT_EQ(sim.LiveObjects(), 0);

    // An object without IRunnableObject runs once made; no object is an error.
    PlainObject plain;
    EXPECT_EQ(OleRun(&plain), S_OK);
    EXPECT_EQ(OleRun(nullptr), E_INVALIDARG);
}

// A host key reader: the state its thread last wrote, under its lock.
class FakeReader final : public IHostKeyReader {
public:
    void Set(int state)
    {
        std::lock_guard hold(m_lock);
        m_state = state;
    }
    void LockState() override
    {
        m_lock.lock();
        ++locks;
    }
    void UnlockState() override { m_lock.unlock(); }
    int StateLocked() const override { return m_state; }
    int locks = 0;

private:
    std::mutex m_lock;
    int m_state = 0;
};

TEST(HostKeyPoll, PressedIsStateTwoAndEachChangeRunsTheBinding)
{
    FakeReader gate;
    FakeReader yard;
    SInputSources sources;
    sources.hostKeyReader = [&](std::size_t index) -> IHostKeyReader* {
        return index == 0 ? &gate : index == 2 ? &yard : nullptr;
    };
    InputRig rig(std::move(sources));
    rig.AnnounceCameras();
    rig.window.settings.mhKeys.use = 1;
    rig.window.settings.mhKeys.keys = {
        {"K1", "mk1", PtzKey(0, "Gate by PC1")},
        {"K2", "mk2", Preset(1, "Gate by PC1")},   // no reader
        {"K3", "mk3", PtzKey(2, "Yard by PC1")},
    };
    const std::string up = std::to_string(PtzKeyBits(0));
    const std::string right = std::to_string(PtzKeyBits(2));

    gate.Set(2);   // held at start: a press on the first poll
    yard.Set(1);   // any state but 2 is released
    rig.poller->PollHostKeys();
    EXPECT_EQ(rig.TakeFrames(), Frames{"n Gate " + up});
    EXPECT_EQ(gate.locks, 1);

    gate.Set(0);
    yard.Set(2);
    rig.poller->PollHostKeys();
    EXPECT_EQ(rig.TakeFrames(), (Frames{"f Gate " + up, "n Yard " + right}));
    rig.poller->PollHostKeys();
    EXPECT_EQ(rig.TakeFrames(), Frames{});

    // Other bindings: every key counts as released again, so the held one fires anew
    // (the dispatcher restarts the move the camera already holds).
    rig.window.settings.mhKeys.keys[2].name = "K3b";
    rig.poller->PollHostKeys();
    EXPECT_EQ(rig.TakeFrames(), (Frames{"f Yard " + right, "n Yard " + right}));

    rig.window.settings.mhKeys.use = 0;
    yard.Set(0);
    rig.poller->PollHostKeys();
    EXPECT_EQ(rig.TakeFrames(), Frames{});
}

}   // namespace keypolltest
