// The sensor worker against the in-process sensor object simulator.

#include "server/connections/nivothread.h"

#include <gtest/gtest.h>

#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"
#include "testsupport/waitfor.h"
#include "tools/sensorsim/sensorsim.h"

namespace {

using Switch = SensorSimulator::Switch;

// Each test makes its worker as a local, so the worker is destroyed before the simulator it talks
// to. The member order matters too: the registry override reads the path of the temporary
// directory, which must therefore be built first and removed last.
class SensorWorkerTest : public ::testing::Test {
protected:
    TempDir m_dir;
    ScopedEnv m_registry{"QV_REGISTRY_DIR", m_dir.Path()};   // no host system is installed
    SensorSimulator m_sim;
};

}   // namespace

TEST_F(SensorWorkerTest, NewerSwitchReplacesTheWaitingOneOfTheSameSensor)
{
    ASSERT_EQ(m_sim.Register(), S_OK);
    SensorSimulator::Knobs knobs;
    // Holding the first switch inside the object keeps the worker busy, so later switches stay in
    // its queue where PeekQueue can see them.
    knobs.hold = true;
    m_sim.SetKnobs(knobs);
    CNIVOThread worker;
    worker.Start();
    ASSERT_TRUE(WaitFor([&] { return worker.HasSensorObject(); }));

    worker.SetSensor(1, 1);
    ASSERT_TRUE(WaitFor([&] { return m_sim.Switches().size() == 1; }));   // in the object, held
    worker.SetSensor(5, 1);
    worker.SetSensor(6, 1);
    worker.SetSensor(5, 0);
    // Sensor 5 was queued on, then sensor 6, then 5 off. The last call removes {5, 1} and joins
    // the end, so 6 now comes before 5.
    EXPECT_EQ(worker.PeekQueue(), (std::vector<SensorState>{{6, 1}, {5, 0}}));

    // Default knobs end the hold. Three switches arrive in total, not four, because {5, 1} never
    // left the queue.
    m_sim.SetKnobs({});
    ASSERT_TRUE(WaitFor([&] { return m_sim.Switches().size() == 3; }));
    EXPECT_EQ(m_sim.Switches(), (std::vector<Switch>{{1, 1}, {6, 1}, {5, 0}}));

    EXPECT_TRUE(worker.Stop(kThreadWaitForever));
    EXPECT_FALSE(worker.HasSensorObject());
    EXPECT_EQ(m_sim.LiveObjects(), 0);
}

TEST_F(SensorWorkerTest, RefusedSwitchesAreNotRepeated)
{
    ASSERT_EQ(m_sim.Register(), S_OK);
    SensorSimulator::Knobs knobs;
    knobs.failCalls = true;
    m_sim.SetKnobs(knobs);
    CNIVOThread worker;
    worker.Start();
    ASSERT_TRUE(WaitFor([&] { return worker.HasSensorObject(); }));
    worker.SetSensor(2, 1);
    // The simulator records a switch even when it refuses it, so a repeated {2, 1} would show up
    // as an extra entry in the final list.
    ASSERT_TRUE(WaitFor([&] { return m_sim.Switches().size() == 1; }));
    worker.SetSensor(3, 0);
    ASSERT_TRUE(WaitFor([&] { return m_sim.Switches().size() == 2; }));
    EXPECT_EQ(m_sim.Switches(), (std::vector<Switch>{{2, 1}, {3, 0}}));
}

TEST_F(SensorWorkerTest, WithoutTheSensorObjectSwitchingDoesNothing)
{
    CNIVOThread worker;
    worker.SetSensor(1, 1);   // before the body made the object
    EXPECT_TRUE(worker.PeekQueue().empty());
    worker.Start();
    // IsRunning is also false before the thread starts. The nonzero thread id tells a body that
    // has ended from one that has not begun.
    ASSERT_TRUE(WaitFor([&] { return worker.GetThreadId() != 0 && !worker.IsRunning(); }))
        << "the body ends when the object is missing";
    worker.SetSensor(1, 1);
    EXPECT_TRUE(worker.PeekQueue().empty());
    EXPECT_FALSE(worker.HasSensorObject());
}
