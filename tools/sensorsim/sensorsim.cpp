/*
 * Each SetSensorState call is logged in a State block that the simulator and its sensor objects
 * share, and its result comes from the knobs in that block. Register hands the block to a class
 * object, which passes it on to each SimSensors it creates. One mutex guards the whole block, and
 * its condition variable wakes held calls when SetKnobs or the destructor changes the knobs.
 */
#include "tools/sensorsim/sensorsim.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/com/activation.h"
#include "platform/com/comobject.h"
#include "platform/host/dispatchstub.h"
#include "platform/host/hostsensor.h"
#include "tools/simcommon/simclassobject.h"

struct SensorSimulator::State {
    mutable std::mutex lock;
    std::condition_variable changed;
    Knobs knobs;
    int created = 0;
    int live = 0;
    std::vector<Switch> switches;
};

namespace {

using State = SensorSimulator::State;

// A held call gives up after this long, so a test that forgets to release it still ends.
constexpr auto kHoldLimit = std::chrono::seconds(10);

class SimSensors : public ComObjectRoot, public NoDispatch<IHostSensors> {
public:
    PTZ_DECLARE_NO_MODULE_LOCK()
    BEGIN_COM_MAP(SimSensors)
        COM_INTERFACE_ENTRY(IHostSensors)
    END_COM_MAP()

    explicit SimSensors(std::shared_ptr<State> state) : m_state(std::move(state))
    {
        std::lock_guard hold(m_state->lock);
        ++m_state->created;
        ++m_state->live;
    }
    ~SimSensors()
    {
        std::lock_guard hold(m_state->lock);
        --m_state->live;
    }

    STDMETHODIMP SetSensorState(LONG sensor, LONG state) override
    {
        return com_detail::Guard([&] {
            std::unique_lock hold(m_state->lock);
            m_state->switches.push_back({sensor, state});
            m_state->changed.notify_all();
            // The wait drops the lock, so SetKnobs and further calls get in while this one is
            // held. failCalls is read afterwards, so a knob changed during the hold decides the
            // result.
            m_state->changed.wait_for(hold, kHoldLimit, [&] { return !m_state->knobs.hold; });
            return m_state->knobs.failCalls ? E_FAIL : S_OK;
        });
    }

private:
    // Shared ownership keeps the state valid for an object that outlives the simulator.
    std::shared_ptr<State> m_state;
};

}   // namespace

SensorSimulator::SensorSimulator() : m_state(std::make_shared<State>())
{
}

SensorSimulator::~SensorSimulator()
{
    {
        // Clearing hold first lets waiting calls return now instead of at the time limit.
        std::lock_guard hold(m_state->lock);
        m_state->knobs.hold = false;
    }
    m_state->changed.notify_all();
    Revoke();
}

HRESULT SensorSimulator::Register()
{
    return RegisterSimClassObject<SimSensors>(CLSID_HostSensors, m_state, m_cookie);
}

void SensorSimulator::Revoke()
{
    RevokeSimClassObject(m_cookie);
}

void SensorSimulator::SetKnobs(const Knobs& knobs)
{
    {
        std::lock_guard hold(m_state->lock);
        m_state->knobs = knobs;
    }
    m_state->changed.notify_all();
}

int SensorSimulator::ObjectsCreated() const
{
    std::lock_guard hold(m_state->lock);
    return m_state->created;
}

int SensorSimulator::LiveObjects() const
{
    std::lock_guard hold(m_state->lock);
    return m_state->live;
}

std::vector<SensorSimulator::Switch> SensorSimulator::Switches() const
{
    std::lock_guard hold(m_state->lock);
    return m_state->switches;
}
