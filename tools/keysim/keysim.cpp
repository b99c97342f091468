/*
 * Offers a simulated key server through COM activation: the registered factory makes server
 * objects, and these answer key reads from the current knobs. Simulator, factory and server
 * objects share one State, whose single mutex guards knobs, counters and running flags. Because
 * each holds it by shared_ptr, an object that a client keeps after the simulator is gone still has
 * valid state.
 */
#include "tools/keysim/keysim.h"

#include <mutex>

#include "platform/com/activation.h"
#include "platform/com/comobject.h"
#include "platform/com/olerun.h"
#include "platform/host/dispatchstub.h"
#include "platform/host/keyserver.h"

struct KeySimulator::State {
    mutable std::mutex lock;
    Knobs knobs;
    int created = 0;
    int live = 0;
    int runs = 0;
    int reads = 0;
};

namespace keysim {

using State = KeySimulator::State;

class SimKeyServer : public ComObjectRoot, public NoDispatch<INivoKeyServer>, public IRunnableObject {
public:
    PTZ_DECLARE_NO_MODULE_LOCK()
    BEGIN_COM_MAP(SimKeyServer)
        COM_INTERFACE_ENTRY(INivoKeyServer)
        COM_INTERFACE_ENTRY(IRunnableObject)
    END_COM_MAP()

    explicit SimKeyServer(std::shared_ptr<State> state) : m_state(std::move(state))
    {
        std::lock_guard hold(m_state->lock);
        ++m_state->created;
        ++m_state->live;
    }
    ~SimKeyServer()
    {
        std::lock_guard hold(m_state->lock);
        --m_state->live;
    }

    STDMETHODIMP GetKeyState(BYTE key, SHORT* state) override
    {
        std::lock_guard hold(m_state->lock);
        // Counted before the checks, so a call with a null pointer or with failReads set is
        // included in Reads().
        ++m_state->reads;
        if (!state)
            return E_POINTER;
        *state = 0;
        // The output is already 0 here, so a failed read leaves no stale value with the caller.
        // Otherwise, with held = {5}, key 5 gives 1 and key 6 gives 0.
        if (m_state->knobs.failReads)
            return E_FAIL;
        *state = m_state->knobs.held.count(key) != 0 ? 1 : 0;
        return S_OK;
    }

    // IRunnableObject: the server runs from its first Run on.
    STDMETHODIMP GetRunningClass(CLSID* clsid) override
    {
        if (!clsid)
            return E_POINTER;
        *clsid = CLSID_NivoKeyServer;
        return S_OK;
    }
    STDMETHODIMP Run(IBindCtx*) override
    {
        std::lock_guard hold(m_state->lock);
        // Repeated calls on one object each count. GetKeyState does not look at m_running, so a
        // test that needs proof of the Run call must check RunCalls().
        ++m_state->runs;
        m_running = true;
        return S_OK;
    }
    STDMETHODIMP_(BOOL) IsRunning() override
    {
        std::lock_guard hold(m_state->lock);
        return m_running ? TRUE : FALSE;
    }
    STDMETHODIMP LockRunning(BOOL, BOOL) override { return S_OK; }
    STDMETHODIMP SetContainedObject(BOOL) override { return S_OK; }

private:
    std::shared_ptr<State> m_state;
    bool m_running = false;
};

class SimKeyServerFactory : public ComObjectRoot, public IClassFactory {
public:
    PTZ_DECLARE_NO_MODULE_LOCK()
    BEGIN_COM_MAP(SimKeyServerFactory)
        COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    explicit SimKeyServerFactory(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        {
            // The lock must end with this block: the SimKeyServer constructor takes the same
            // non-recursive mutex, and creating the object while holding it would deadlock.
            std::lock_guard hold(m_state->lock);
            if (m_state->knobs.refuseCreation)
                return E_ACCESSDENIED;
        }
        ComObject<SimKeyServer>* object = nullptr;
        HRESULT hr = CreateComObject(&object, m_state);
        if (FAILED(hr))
            return hr;
        // On success the caller's reference is the one that remains after Release. If the
        // interface is not supported, Release destroys the object: LiveObjects() falls back, while
        // ObjectsCreated() keeps the count.
        hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    std::shared_ptr<State> m_state;
};

}   // namespace keysim

KeySimulator::KeySimulator() : m_state(std::make_shared<State>())
{
}

KeySimulator::~KeySimulator()
{
    Revoke();
}

HRESULT KeySimulator::Register()
{
    // A nonzero cookie means registered, so a second call succeeds without adding another class
    // object that Revoke could not reach.
    if (m_cookie != 0)
        return S_OK;
    ComObject<keysim::SimKeyServerFactory>* factory = nullptr;
    HRESULT hr = CreateComObject(&factory, m_state);
    if (FAILED(hr))
        return hr;
    hr = CoRegisterClassObject(CLSID_NivoKeyServer, factory->GetUnknown(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                               &m_cookie);
    factory->Release();
    return hr;
}

void KeySimulator::Revoke()
{
    if (m_cookie != 0)
        (void)CoRevokeClassObject(m_cookie);
    // Clearing the cookie makes a second Revoke harmless and lets Register work again. Objects
    // already handed out are not touched.
    m_cookie = 0;
}

void KeySimulator::SetKnobs(const Knobs& knobs)
{
    std::lock_guard hold(m_state->lock);
    // Replaces the whole set, including keys pressed through SetKeyHeld.
    m_state->knobs = knobs;
}

void KeySimulator::SetKeyHeld(int key, bool held)
{
    // GetKeyState takes a BYTE, so numbers outside 0 to 255 can be stored but match no read.
    std::lock_guard hold(m_state->lock);
    if (held)
        m_state->knobs.held.insert(key);
    else
        m_state->knobs.held.erase(key);
}

int KeySimulator::ObjectsCreated() const
{
    std::lock_guard hold(m_state->lock);
    // Nothing resets this count during the simulator's life, so a test with several phases should
    // compare differences.
    return m_state->created;
}

int KeySimulator::LiveObjects() const
{
    std::lock_guard hold(m_state->lock);
    return m_state->live;
}

int KeySimulator::RunCalls() const
{
    std::lock_guard hold(m_state->lock);
    return m_state->runs;
}

int KeySimulator::Reads() const
{
    std::lock_guard hold(m_state->lock);
    return m_state->reads;
}
