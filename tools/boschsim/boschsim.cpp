/*
 * Plays the SDK's COM objects inside the test process. A client starts at the connector and walks
 * through device proxy, connection, device and controller to the model list, each object making
 * the next one on the same State. Their working methods first append a line to the call log and
 * then answer as the knobs say; controller commands can also be held there, blocking the calling
 * thread. The simulator and its objects share the State through shared_ptr, so an object a client
 * still holds stays usable after the simulator is gone.
 */
#include "tools/boschsim/boschsim.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/com/bstr.h"
#include "platform/com/comobject.h"
#include "platform/host/boschsdk.h"
#include "platform/host/dispatchstub.h"
#include "tools/simcommon/simclassobject.h"

// One lock guards every field below it. `changed` wakes held commands when the knobs change,
// `live` counts the simulated objects that exist, and `holding` the commands waiting at this
// moment.
struct BoschSimulator::State {
    mutable std::mutex lock;
    std::condition_variable changed;
    Knobs knobs;
    std::vector<std::string> calls;
    int live = 0;
    int holding = 0;
};

namespace {

using State = BoschSimulator::State;

// A held call gives up after this long, so a test that forgets to release it still ends.
constexpr auto kBoschHoldLimit = std::chrono::seconds(10);

std::string FirstWord(const std::string& line)
{
    // Without a space, find gives npos and substr returns the whole line: "goto 3" gives "goto",
    // "models" stays "models".
    return line.substr(0, line.find(' '));
}

// Records `line`; the knob's failure when the line's first word is failAt.
HRESULT RecordCall(State& state, std::string line)
{
    std::lock_guard hold(state.lock);
    // Compares whole words, so failAt "device" matches "device 22 0" but "dev" does not. This must
    // be settled before the line is moved into the log, and a failed call is logged like any
    // other.
    const bool fail = !state.knobs.failAt.empty() && FirstWord(line) == state.knobs.failAt;
    state.calls.push_back(std::move(line));
    return fail ? state.knobs.failure : S_OK;
}

// Records a controller command, holds it while asked, and fails it as the knobs say.
HRESULT RecordCommand(State& state, std::string line)
{
    std::unique_lock hold(state.lock);
    // Taken before the wait, while `line` still has its text. So a failAt changed during the hold
    // does not affect this command, whereas failNext and failure are read afterwards and do.
    const bool failAt = !state.knobs.failAt.empty() && FirstWord(line) == state.knobs.failAt;
    state.calls.push_back(std::move(line));
    if (state.knobs.hold) {
        ++state.holding;
        state.changed.notify_all();
        // The wait gives up the lock, so other threads can clear hold, read the log or make
        // further calls meanwhile. The predicate sends a wake-up from an unrelated knob change
        // back to waiting. After the time limit the command carries on as if released.
        state.changed.wait_for(hold, kBoschHoldLimit, [&] { return !state.knobs.hold; });
        --state.holding;
    }
    bool fail = failAt;
    // Counted down per command that gets past the hold: with failNext 2 two commands fail and the
    // third succeeds. A command that failAt already fails uses up one of the count too.
    if (state.knobs.failNext > 0) {
        --state.knobs.failNext;
        fail = true;
    }
    return fail ? state.knobs.failure : S_OK;
}

// Base of every simulated object: counts the live ones.
class SimBoschObject : public ComObjectRoot {
public:
    explicit SimBoschObject(std::shared_ptr<State> state) : m_state(std::move(state))
    {
        std::lock_guard hold(m_state->lock);
        ++m_state->live;
    }
    ~SimBoschObject()
    {
        // The guard ends with this body, before the m_state member lets go of what may be the last
        // reference to the State and its mutex.
        std::lock_guard hold(m_state->lock);
        --m_state->live;
    }

protected:
    // Makes a new `Object` on the same state and hands out its `Itf`.
    template <class Object, class Itf>
    HRESULT Make(Itf** out)
    {
        // Callers record their call before coming here, so a null out pointer gives E_POINTER but
        // still leaves a line in the log.
        if (!out)
            return E_POINTER;
        *out = nullptr;
        ComObject<Object>* object = nullptr;
        HRESULT hr = CreateComObject(&object, m_state);
        if (FAILED(hr))
            return hr;
        hr = object->QueryInterface(IIDOf<Itf>(), reinterpret_cast<void**>(out));
        // Gives up the reference held here. After a successful QueryInterface the client's
        // reference keeps the object alive; after a failed one nothing does, and the live count
        // falls again.
        object->Release();
        return hr;
    }

    std::shared_ptr<State> m_state;
};

class SimModelList : public SimBoschObject, public NoDispatch<IBoschModelList> {
public:
    PTZ_DECLARE_NO_MODULE_LOCK()
    BEGIN_COM_MAP(SimModelList)
        COM_INTERFACE_ENTRY(IBoschModelList)
    END_COM_MAP()
    using SimBoschObject::SimBoschObject;

    // The Unused methods of these classes answer E_NOTIMPL and leave no line in the log.
    STDMETHODIMP Unused7() override { return E_NOTIMPL; }
    STDMETHODIMP Item(LONG index, VARIANT* name) override
    {
        return com_detail::Guard([&] {
            if (!name)
                return E_POINTER;
            VariantInit(name);
            // Logged before the index is checked, so a bad index shows up in the calls as well.
            // RecordCall takes and releases the lock itself; the mutex is not recursive, so the
            // guard below may only come after it.
            const HRESULT hr = RecordCall(*m_state, "item " + std::to_string(index));
            if (FAILED(hr))
                return hr;
            std::lock_guard hold(m_state->lock);
            const auto& models = m_state->knobs.models;
            // With the default models, 1 gives "AutoDome" and 3 gives "VG4", while 0 and 4 are
            // refused. Testing for less than 1 first keeps a negative index from turning into a
            // huge size_t.
            if (index < 1 || static_cast<std::size_t>(index) > models.size())
                return DISP_E_BADINDEX;
            // The string belongs to the caller from here on, who frees it with the VARIANT.
            name->vt = VT_BSTR;
            name->bstrVal = SysAllocStringUtf8(models[static_cast<std::size_t>(index - 1)]);
            return S_OK;
        });
    }
};

// Iris, Focus, Move and the two preset methods go through Command and so obey hold and failNext.
// GetModels and Bind are plain recorded calls, which only failAt can fail.
class SimController : public SimBoschObject, public NoDispatch<IBoschPtzController> {
public:
    PTZ_DECLARE_NO_MODULE_LOCK()
    BEGIN_COM_MAP(SimController)
        COM_INTERFACE_ENTRY(IBoschPtzController)
    END_COM_MAP()
    using SimBoschObject::SimBoschObject;

    STDMETHODIMP Iris(LONG speed) override { return Command("iris " + std::to_string(speed)); }
    STDMETHODIMP Focus(LONG speed) override { return Command("focus " + std::to_string(speed)); }
    STDMETHODIMP Move(LONG pan, LONG tilt, LONG zoom, LONG flag) override
    {
        return Command("move " + std::to_string(pan) + " " + std::to_string(tilt) + " " + std::to_string(zoom) +
                       " " + std::to_string(flag));
    }
    STDMETHODIMP GotoPreset(LONG preset) override { return Command("goto " + std::to_string(preset)); }
    STDMETHODIMP StorePreset(LONG preset) override { return Command("store " + std::to_string(preset)); }
    STDMETHODIMP Unused12() override { return E_NOTIMPL; }
    STDMETHODIMP Unused13() override { return E_NOTIMPL; }
    STDMETHODIMP GetModels(IBoschModelList** models) override
    {
        return com_detail::Guard([&] {
            // Cleared first, so that a failure set by the knobs leaves the caller with a null
            // pointer and not an old one.
            if (models)
                *models = nullptr;
            const HRESULT hr = RecordCall(*m_state, "models");
            return FAILED(hr) ? hr : Make<SimModelList>(models);
        });
    }
    STDMETHODIMP Bind(BSTR model, BSTR options, LONG line) override
    {
        return com_detail::Guard([&] {
            // The bars keep the three fields apart even when the model or the options contain
            // spaces; the first word is still "bind".
            return RecordCall(*m_state, "bind " + BstrToUtf8(model) + "|" + BstrToUtf8(options) + "|" +
                                            std::to_string(line));
        });
    }

private:
    HRESULT Command(std::string line)
    {
        // Blocks the calling thread while hold is set, so the release has to come from another
        // thread.
        return com_detail::Guard([&] { return RecordCommand(*m_state, std::move(line)); });
    }
};

class SimDevice : public SimBoschObject, public NoDispatch<IBoschDevice> {
public:
    PTZ_DECLARE_NO_MODULE_LOCK()
    BEGIN_COM_MAP(SimDevice)
        COM_INTERFACE_ENTRY(IBoschDevice)
    END_COM_MAP()
    using SimBoschObject::SimBoschObject;

    STDMETHODIMP Unused7() override { return E_NOTIMPL; }
    STDMETHODIMP Unused8() override { return E_NOTIMPL; }
    STDMETHODIMP Unused9() override { return E_NOTIMPL; }
    STDMETHODIMP Unused10() override { return E_NOTIMPL; }
    STDMETHODIMP Unused11() override { return E_NOTIMPL; }
    STDMETHODIMP Unused12() override { return E_NOTIMPL; }
    STDMETHODIMP GetPtzController(IBoschPtzController** controller) override
    {
        return com_detail::Guard([&] {
            if (controller)
                *controller = nullptr;
            const HRESULT hr = RecordCall(*m_state, "controller");
            return FAILED(hr) ? hr : Make<SimController>(controller);
        });
    }
};

class SimConnection : public SimBoschObject, public NoDispatch<IBoschConnection> {
public:
    PTZ_DECLARE_NO_MODULE_LOCK()
    BEGIN_COM_MAP(SimConnection)
        COM_INTERFACE_ENTRY(IBoschConnection)
    END_COM_MAP()
    using SimBoschObject::SimBoschObject;

    STDMETHODIMP GetDevice(VARIANT index, IBoschDevice** device) override
    {
        return com_detail::Guard([&] {
            if (device)
                *device = nullptr;
            // Logs the variant's type next to its value, so a test can see how the index was
            // passed: a VT_INT (22) of 0 gives "device 22 0", and any other type shows -1 as its
            // value.
            const HRESULT hr = RecordCall(*m_state, "device " + std::to_string(index.vt) + " " +
                                                        std::to_string(index.vt == VT_INT ? index.intVal : -1));
            return FAILED(hr) ? hr : Make<SimDevice>(device);
        });
    }
    STDMETHODIMP Unused8() override { return E_NOTIMPL; }
    STDMETHODIMP IsReachable(LONG* reachable) override
    {
        return com_detail::Guard([&] {
            if (!reachable)
                return E_POINTER;
            // A null pointer was turned away above without a line in the log. The flag is written
            // even when failAt fails this call, so the HRESULT alone tells the two cases apart.
            const HRESULT hr = RecordCall(*m_state, "reachable");
            std::lock_guard hold(m_state->lock);
            *reachable = m_state->knobs.reachable ? 1 : 0;
            return hr;
        });
    }
};

class SimDeviceProxy : public SimBoschObject, public NoDispatch<IBoschDeviceProxy> {
public:
    PTZ_DECLARE_NO_MODULE_LOCK()
    BEGIN_COM_MAP(SimDeviceProxy)
        COM_INTERFACE_ENTRY(IBoschDeviceProxy)
    END_COM_MAP()
    using SimBoschObject::SimBoschObject;

    STDMETHODIMP Unused7() override { return E_NOTIMPL; }
    STDMETHODIMP Unused8() override { return E_NOTIMPL; }
    STDMETHODIMP Unused9() override { return E_NOTIMPL; }
    STDMETHODIMP Unused10() override { return E_NOTIMPL; }
    STDMETHODIMP Unused11() override { return E_NOTIMPL; }
    STDMETHODIMP Unused12() override { return E_NOTIMPL; }
    STDMETHODIMP GetConnection(IBoschConnection** connection) override
    {
        return com_detail::Guard([&] {
            if (connection)
                *connection = nullptr;
            const HRESULT hr = RecordCall(*m_state, "connection");
            return FAILED(hr) ? hr : Make<SimConnection>(connection);
        });
    }
};

// The entry point of the chain, and the class that Register puts behind CLSID_BoschConnector.
class SimConnector : public SimBoschObject, public NoDispatch<IBoschConnector> {
public:
    PTZ_DECLARE_NO_MODULE_LOCK()
    BEGIN_COM_MAP(SimConnector)
        COM_INTERFACE_ENTRY(IBoschConnector)
    END_COM_MAP()
    using SimBoschObject::SimBoschObject;

    STDMETHODIMP CreateDeviceProxy(BSTR progId, BSTR url, IBoschDeviceProxy** proxy) override
    {
        return com_detail::Guard([&] {
            if (proxy)
                *proxy = nullptr;
            const HRESULT hr = RecordCall(*m_state, "proxy " + BstrToUtf8(progId) + " " + BstrToUtf8(url));
            return FAILED(hr) ? hr : Make<SimDeviceProxy>(proxy);
        });
    }
};

}   // namespace

BoschSimulator::BoschSimulator() : m_state(std::make_shared<State>())
{
}

BoschSimulator::~BoschSimulator()
{
    {
        // Held commands are released before the class object is revoked, so none of them sits out
        // the time limit. They can finish after this destructor because their objects keep the
        // State alive.
        std::lock_guard hold(m_state->lock);
        m_state->knobs.hold = false;
    }
    m_state->changed.notify_all();
    Revoke();
}

HRESULT BoschSimulator::Register()
{
    // The callback appends its line directly and returns nothing, so failAt "connector" has no
    // effect. m_cookie is what Revoke later uses to undo this registration.
    return RegisterSimClassObject<SimConnector>(CLSID_BoschConnector, m_state, m_cookie, [](State& state) {
        std::lock_guard hold(state.lock);
        state.calls.push_back("connector");
    });
}

void BoschSimulator::Revoke()
{
    RevokeSimClassObject(m_cookie);
}

BoschSimulator::Knobs BoschSimulator::GetKnobs() const
{
    // Returns a copy. To change one knob, get them, edit and set them again; a failNext counted
    // down between the two calls is then overwritten by the older number.
    std::lock_guard hold(m_state->lock);
    return m_state->knobs;
}

void BoschSimulator::SetKnobs(const Knobs& knobs)
{
    {
        std::lock_guard hold(m_state->lock);
        // Replaces the whole set, so the failNext count starts afresh and any field left at its
        // default goes back to that default.
        m_state->knobs = knobs;
    }
    m_state->changed.notify_all();
}

std::vector<std::string> BoschSimulator::Calls() const
{
    std::lock_guard hold(m_state->lock);
    return m_state->calls;
}

std::vector<std::string> BoschSimulator::CallsOf(const std::string& word) const
{
    std::vector<std::string> out;
    // Calls() returns a copy that lives as long as the loop, so moving strings out of it leaves
    // the log untouched and the lock is not held here.
    for (std::string& call : Calls())
        if (FirstWord(call) == word)
            out.push_back(std::move(call));
    return out;
}

void BoschSimulator::ClearCalls()
{
    std::lock_guard hold(m_state->lock);
    m_state->calls.clear();
}

int BoschSimulator::LiveObjects() const
{
    std::lock_guard hold(m_state->lock);
    return m_state->live;
}

bool BoschSimulator::IsHolding() const
{
    std::lock_guard hold(m_state->lock);
    // A command logs its line and raises this count under one lock, so once this is true the held
    // command's line is already in the log.
    return m_state->holding > 0;
}
