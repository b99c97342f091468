/*
 * Simulates a COM server and its ports, with behaviour set through knobs and a record of what
 * callers did. Register sets up a class object for SimServer; a server's OpenPort hands out
 * SimPort objects, whose two methods both end in Answer. The simulator and its objects share one
 * State, so knobs set by a test also act on ports already open, and opens and calls land where the
 * accessors read them. State's lock guards that data, and the accessors return copies.
 */
#include "tools/qvdasim/qvdasim.h"

#include <atomic>

#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/taskmem.h"
#include "platform/host/dispatchstub.h"
#include "platform/host/qvda.h"
#include "tools/simcommon/simclassobject.h"

// Held by shared_ptr in the simulator and in the LiveCount of each object, so an object released
// after the simulator is gone still finds its state.
struct QvdaSimulator::State {
    mutable std::mutex lock;
    Knobs knobs;
    int serversCreated = 0;
    std::vector<Open> opens;
    std::vector<Call> calls;
    // Atomic because LiveCount changes it without taking the lock.
    std::atomic<int> live{0};
};

namespace {

using State = QvdaSimulator::State;

// Counts the simulator's live objects, so tests see that the worker released them.
class LiveCount {
public:
    explicit LiveCount(std::shared_ptr<State> state) : m_state(std::move(state)) { ++m_state->live; }
    ~LiveCount() { --m_state->live; }
    LiveCount(const LiveCount&) = delete;
    LiveCount& operator=(const LiveCount&) = delete;
    State& Get() const { return *m_state; }
    const std::shared_ptr<State>& Shared() const { return m_state; }

private:
    std::shared_ptr<State> m_state;
};

class SimPort : public ComObjectRoot, public NoDispatch<IQVDAPort> {
public:
    PTZ_DECLARE_NO_MODULE_LOCK()
    BEGIN_COM_MAP(SimPort)
        COM_INTERFACE_ENTRY(IQVDAPort)
    END_COM_MAP()

    SimPort(std::shared_ptr<State> state, std::string name) : m_state(std::move(state)), m_name(std::move(name)) {}

    STDMETHODIMP SendPacket(const BYTE* bytes, LONG length, BYTE** answer, LONG* answerLength, BYTE* status) override
    {
        return Answer(7, bytes, length, 0, 0, answer, answerLength, status);
    }
    STDMETHODIMP Transfer(const BYTE* bytes, LONG length, LONG expectedLength, LONG mode, BYTE** answer,
                          LONG* answerLength, BYTE* status) override
    {
        return Answer(8, bytes, length, expectedLength, mode, answer, answerLength, status);
    }

private:
    HRESULT Answer(int slot, const BYTE* bytes, LONG length, LONG expected, LONG mode, BYTE** answer,
                   LONG* answerLength, BYTE* status)
    {
        // A null bytes pointer is accepted when length is 0. The buffer outputs are cleared before
        // the knobs are looked at, so a simulated failure leaves the caller no stale pointer or
        // length.
        if (!answer || !answerLength || !status || length < 0 || (length > 0 && !bytes))
            return E_POINTER;
        *answer = nullptr;
        *answerLength = 0;
        return com_detail::Guard([&] {
            State& s = m_state.Get();
            std::lock_guard hold(s.lock);
            QvdaSimulator::Call call{slot, m_name, std::vector<BYTE>(bytes, bytes + length), expected, mode, false};
            // Counts down one call at a time: with failCalls at 2 the next two calls, on whichever
            // port, are recorded as failed and return E_FAIL, and the third is answered. A failing
            // call leaves status untouched.
            if (s.knobs.failCalls > 0) {
                --s.knobs.failCalls;
                call.failed = true;
                s.calls.push_back(std::move(call));
                return E_FAIL;
            }
            s.calls.push_back(std::move(call));
            *status = s.knobs.status;
            // The buffer passes to the caller, who frees it with CoTaskMemFree as COM requires for
            // returned memory. An empty answer knob gives S_OK with a null buffer and length 0.
            if (!s.knobs.answer.empty()) {
                auto* buffer = static_cast<BYTE*>(CoTaskMemAlloc(s.knobs.answer.size()));
                if (!buffer)
                    return E_OUTOFMEMORY;
                std::copy(s.knobs.answer.begin(), s.knobs.answer.end(), buffer);
                *answer = buffer;
                *answerLength = static_cast<LONG>(s.knobs.answer.size());
            }
            return S_OK;
        });
    }

    LiveCount m_state;
    std::string m_name;
};

// What OpenPort returns when the port interface is missing: a bare object.
class SimBareObject : public ComObjectRoot, public IUnknown {
public:
    PTZ_DECLARE_NO_MODULE_LOCK()
    BEGIN_COM_MAP(SimBareObject)
        COM_INTERFACE_ENTRY(IUnknown)
    END_COM_MAP()

    explicit SimBareObject(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    LiveCount m_state;
};

class SimServer : public ComObjectRoot, public NoDispatch<IQVDAServer> {
public:
    PTZ_DECLARE_NO_MODULE_LOCK()
    BEGIN_COM_MAP(SimServer)
        COM_INTERFACE_ENTRY(IQVDAServer)
    END_COM_MAP()

    explicit SimServer(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    STDMETHODIMP GetVersion(LONG* version) override
    {
        if (!version)
            return E_POINTER;
        *version = 1;
        return S_OK;
    }

    STDMETHODIMP OpenPort(LPCOLESTR portName, LONG mode, IUnknown** port) override
    {
        if (!port || !portName)
            return E_POINTER;
        *port = nullptr;
        return com_detail::Guard([&] {
            const std::string name = Utf16ToUtf8(std::u16string_view(portName));
            bool refuse = false, bare = false;
            {
                // The knobs are copied out under the lock, which is released before an object is
                // created. A refused open is recorded too.
                State& s = m_state.Get();
                std::lock_guard hold(s.lock);
                s.opens.push_back({name, mode});
                refuse = s.knobs.refuseOpen;
                bare = s.knobs.noPortInterface;
            }
            if (refuse)
                return E_FAIL;
            if (bare) {
                // The open succeeds here, but the object's map lists no IQVDAPort, so a caller's
                // query for that interface fails.
                ComObject<SimBareObject>* object = nullptr;
                HRESULT hr = CreateComObject(&object, m_state.Shared());
                if (SUCCEEDED(hr))
                    *port = object->GetUnknown();
                return hr;
            }
            ComObject<SimPort>* object = nullptr;
            HRESULT hr = CreateComObject(&object, m_state.Shared(), name);
            if (SUCCEEDED(hr))
                *port = static_cast<IQVDAPort*>(object);
            return hr;
        });
    }

private:
    LiveCount m_state;
};

}   // namespace

QvdaSimulator::QvdaSimulator() : m_state(std::make_shared<State>())
{
}

QvdaSimulator::~QvdaSimulator()
{
    Revoke();
}

HRESULT QvdaSimulator::Register()
{
    // The lambda takes the lock itself, so it must not run on a thread that already holds it;
    // std::mutex is not recursive.
    return RegisterSimClassObject<SimServer>(CLSID_QVDAServer, m_state, m_cookie, [](State& s) {
        std::lock_guard hold(s.lock);
        ++s.serversCreated;
    });
}

void QvdaSimulator::Revoke()
{
    RevokeSimClassObject(m_cookie);
}

void QvdaSimulator::SetKnobs(const Knobs& knobs)
{
    std::lock_guard hold(m_state->lock);
    // Replaces the whole set, including what is left of a failCalls countdown.
    m_state->knobs = knobs;
}

QvdaSimulator::Knobs QvdaSimulator::GetKnobs() const
{
    std::lock_guard hold(m_state->lock);
    return m_state->knobs;
}

int QvdaSimulator::ServersCreated() const
{
    std::lock_guard hold(m_state->lock);
    return m_state->serversCreated;
}

std::vector<QvdaSimulator::Open> QvdaSimulator::Opens() const
{
    std::lock_guard hold(m_state->lock);
    return m_state->opens;
}

std::vector<QvdaSimulator::Call> QvdaSimulator::Calls() const
{
    std::lock_guard hold(m_state->lock);
    return m_state->calls;
}

int QvdaSimulator::LiveObjects() const
{
    // Back to zero once every server, port and bare object has been destroyed; the atomic needs no
    // lock.
    return m_state->live.load();
}
