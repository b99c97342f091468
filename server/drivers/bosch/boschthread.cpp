#include "server/drivers/bosch/boschthread.h"

#include <algorithm>
#include <climits>

#include "trace/trace.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "platform/sync/wait.h"
#include "server/connections/clockwait.h"
#include "server/connections/idlewait.h"
#include "server/connections/statustext.h"
#include "server/drivers/bosch/boschurl.h"

namespace {

// A record value plus `delta`, kept within LONG.
LONG BoschShifted(int value, int delta)
{
    return static_cast<LONG>(std::clamp<long long>(static_cast<long long>(value) + delta, INT_MIN, INT_MAX));
}

}   // namespace

CBoschThread::CBoschThread(const CCamConfig& record, IClock& clock) : m_clock(clock), m_camera(record)
{
}

CBoschThread::~CBoschThread()
{
    Stop(kThreadWaitForever);
    // The body releases the objects on its own thread; these are left over only when it
    // never ran.
    Release();
}

void CBoschThread::Release()
{
    m_controller.Release();
    m_deviceProxy.Release();
    m_connector.Release();
}

void CBoschThread::QueueCommand(int operation, int value, int tiltSpeed, int zoomSpeed, int kindMask)
{
    CBoschCommand c;
    c.operation = operation;
    c.value = value;
    c.tiltSpeed = tiltSpeed;
    c.zoomSpeed = zoomSpeed;
    c.kindMask = kindMask;
    c.queuedAtMs = m_clock.NowMs();
    m_queue.Push(std::move(c));
}

BOOL CBoschThread::WaitIdle(DWORD timeoutMs)
{
    return WaitWorkerIdle(m_queue.IdleEvent(), m_stopEvent, IsRunning() != FALSE, timeoutMs);
}

void CBoschThread::EntryPoint()
{
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    m_queue.SetStatus(StatusNotConnected());

    for (;;) {
        if (IsStopRequested())
            break;
        HRESULT failure = S_OK;
        if (!m_controller) {
            const ConnectResult result = Connect();
            if (result.unreachable) {
                failure = S_FALSE;
            } else if (FAILED(result.hr)) {
                failure = result.hr;
            }
        }
        if (failure == S_OK) {
            const std::size_t stale = m_queue.DropStale(m_clock.NowMs(), kBoschStaleMs);
            if (stale != 0)
                TRACE_MESSAGE("info", "Camera \"%s\": %zu commands older than %lld ms dropped on connecting\n",
                              m_camera.name.c_str(), stale, static_cast<long long>(kBoschStaleMs));
            m_queue.SetStatus(StatusConnected());
            failure = Serve();
            if (failure == S_OK)
                break;   // stopped
        }
        // The next attempt is due 5 s after this failure.
        const std::int64_t failedAtMs = m_clock.NowMs();
        m_queue.SetStatus(StatusConnectionError(failure == S_FALSE ? kBoschUnreachable : static_cast<int>(failure)));
        m_controller.Release();
        ++m_retryWaits;
        if (WaitStopUntil(m_clock, m_stopEvent, failedAtMs + kBoschRetryMs))
            break;
    }
    Release();
    if (SUCCEEDED(init))
        CoUninitialize();
}

CBoschThread::ConnectResult CBoschThread::Connect()
{
    m_connector.Release();
    m_deviceProxy.Release();

    // Rows 1 and 2: a connector that cannot be made or run stays null, and the proxy call
    // below answers E_POINTER for it.
    ComPtr<IUnknown> unknown;
    if (SUCCEEDED(CoCreateInstance(CLSID_BoschConnector, nullptr, CLSCTX_ALL, IIDOf<IUnknown>(),
                                   reinterpret_cast<void**>(&unknown))) &&
        SUCCEEDED(OleRun(unknown.Get())))
        (void)m_connector.From(unknown.Get());
    unknown.Release();
    if (!m_connector)
        return {E_POINTER};

    // The URL holds the camera's password: it lives only for this call, and both of its
    // copies are wiped before their memory goes back to the heap.
    {
        CComBSTR progId(kBoschDeviceProxyProgId);
        std::string text = MakeBoschCameraUrl(m_camera.addrINet, m_camera.iNetUser, m_camera.iNetPass);
        CComBSTR url{std::string_view(text)};
        WipeBoschUrl(text);
        const HRESULT hr = m_connector->CreateDeviceProxy(progId, url, &m_deviceProxy);
        WipeBoschUrl(url);
        if (FAILED(hr))
            return {hr};
        if (!m_deviceProxy)
            return {E_POINTER};
    }

    ComPtr<IBoschConnection> connection;
    HRESULT hr = m_deviceProxy->GetConnection(&connection);
    if (FAILED(hr) || !connection)
        return {FAILED(hr) ? hr : E_POINTER};
    LONG reachable = 0;
    hr = connection->IsReachable(&reachable);
    if (FAILED(hr))
        return {hr};
    if (reachable == 0)
        return {S_OK, true};

    VARIANT index;
    VariantInit(&index);
    index.vt = VT_INT;
    index.intVal = 1;
    ComPtr<IBoschDevice> device;
    hr = connection->GetDevice(index, &device);
    connection.Release();
    if (FAILED(hr) || !device)
        return {FAILED(hr) ? hr : E_POINTER};

    ComPtr<IBoschPtzController> controller;
    hr = device->GetPtzController(&controller);
    device.Release();
    if (FAILED(hr) || !controller)
        return {FAILED(hr) ? hr : E_POINTER};

    ComPtr<IBoschModelList> models;
    hr = controller->GetModels(&models);
    if (FAILED(hr) || !models)
        return {FAILED(hr) ? hr : E_POINTER};
    // The camera page's model list counts from 0, the SDK's from 1.
    CComVariant name;
    hr = models->Item(BoschShifted(m_camera.model, 1), &name);
    models.Release();
    if (FAILED(hr))
        return {hr};
    hr = name.ChangeType(VT_BSTR);
    if (FAILED(hr))
        return {hr};

    CComBSTR options(u"");
    hr = controller->Bind(name.bstrVal, options, BoschShifted(m_camera.comm, -1));
    if (FAILED(hr))
        return {hr};
    m_controller = std::move(controller);
    return {S_OK};
}

HRESULT CBoschThread::Serve()
{
    for (;;) {
        if (!m_queue.HasQueued()) {
            const WaitItem items[] = {WaitItem::ForEvent(m_stopEvent), WaitItem::ForEvent(m_queue.WakeEvent())};
            if (WaitAny(items, -1) != 1)
                return S_OK;
        }
        CBoschCommand command;
        while (!IsStopRequested() && m_queue.TakeOldest(command)) {
            const HRESULT hr = Execute(command);
            if (FAILED(hr)) {
                m_queue.FinishBatch();
                return hr;
            }
        }
        if (IsStopRequested())
            return S_OK;
        m_queue.FinishBatch();
    }
}

HRESULT CBoschThread::Execute(const CBoschCommand& c)
{
    switch (c.operation) {
    case kBoschMove:
        return m_controller->Move(c.value, c.tiltSpeed, c.zoomSpeed, 1);
    case kBoschGotoPreset:
        return m_controller->GotoPreset(c.value);
    case kBoschSetPreset:
        return m_controller->StorePreset(c.value);
    case kBoschFocus:
        return m_controller->Focus(c.value);
    case kBoschIris:
        return m_controller->Iris(c.value);
    default:
        return S_OK;   // an operation outside the table is skipped
    }
}
