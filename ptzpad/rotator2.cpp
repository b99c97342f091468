#include "ptzpad/rotator2.h"

#include "platform/com/variant.h"
#include "ptzpad/regionhandles.h"

CRotator2::CRotator2() : m_thread(QThread::currentThread()), m_widget(new ptzpad::PadWidget(this))
{
}

CRotator2::~CRotator2()
{
    if (m_widget) {
        m_widget->Model().SetSink(nullptr);
        delete m_widget.data();
    }
}

void CRotator2::Fire(DISPID dispid, LONG a)
{
    [[maybe_unused]] const HRESULT hr = ConnectionPointFor(DIID__IRotator2Events)->FireArgs(dispid, CComVariant(a));
}

void CRotator2::Fire(DISPID dispid, LONG a, LONG b)
{
    [[maybe_unused]] const HRESULT hr =
        ConnectionPointFor(DIID__IRotator2Events)->FireArgs(dispid, CComVariant(a), CComVariant(b));
}

void CRotator2::OnBtnPushed(int code) { Fire(rotator2::kOnBtnPushed, code); }
void CRotator2::OnBtnReleased(int code) { Fire(rotator2::kOnBtnReleased, code); }
void CRotator2::OnMouseMove(int x, int y) { Fire(rotator2::kMouseMove, x, y); }
void CRotator2::OnRButtonDown(int x, int y) { Fire(rotator2::kRButtonDown, x, y); }
void CRotator2::OnRButtonUp(int x, int y) { Fire(rotator2::kRButtonUp, x, y); }
void CRotator2::OnRButtonDrag(int x, int y) { Fire(rotator2::kRButtonDrag, x, y); }
void CRotator2::OnLButtonDrag(int x, int y) { Fire(rotator2::kLButtonDrag, x, y); }

void CRotator2::OnSetFocus(bool focused)
{
    // Declared boolean, sent as a 16-bit integer 1 or 0, as hosts of the control expect.
    CComVariant arg;
    arg.vt = VT_I2;
    arg.iVal = focused ? 1 : 0;
    [[maybe_unused]] const HRESULT hr = ConnectionPointFor(DIID__IRotator2Events)->FireArgs(rotator2::kSetFocus, arg);
}

STDMETHODIMP CRotator2::get_PushedBtn(SHORT* value)
{
    if (!value)
        return E_POINTER;
    if (!OnOwnThread() || !m_widget)
        return RPC_E_WRONG_THREAD;
    *value = SHORT(m_widget->Model().PushedBtn());
    return S_OK;
}

STDMETHODIMP CRotator2::put_PushedBtn(SHORT value)
{
    if (!OnOwnThread() || !m_widget)
        return RPC_E_WRONG_THREAD;
    m_widget->Model().PutPushedBtn(value);
    return S_OK;
}

STDMETHODIMP CRotator2::get_PowerOn(LONG* value)
{
    if (!value)
        return E_POINTER;
    if (!OnOwnThread() || !m_widget)
        return RPC_E_WRONG_THREAD;
    *value = m_widget->Model().PowerOn() ? 1 : 0;
    return S_OK;
}

STDMETHODIMP CRotator2::put_PowerOn(LONG value)
{
    if (!OnOwnThread() || !m_widget)
        return RPC_E_WRONG_THREAD;
    m_widget->Model().PutPowerOn(value);
    return S_OK;
}

STDMETHODIMP CRotator2::get_LightOn(LONG* value)
{
    if (!value)
        return E_POINTER;
    if (!OnOwnThread() || !m_widget)
        return RPC_E_WRONG_THREAD;
    *value = m_widget->Model().LightOn() ? 1 : 0;
    return S_OK;
}

STDMETHODIMP CRotator2::put_LightOn(LONG value)
{
    if (!OnOwnThread() || !m_widget)
        return RPC_E_WRONG_THREAD;
    m_widget->Model().PutLightOn(value);
    return S_OK;
}

STDMETHODIMP CRotator2::get_FaceRgn(OLE_HANDLE* value)
{
    if (!value)
        return E_POINTER;
    *value = 0;
    if (!OnOwnThread() || !m_widget)
        return RPC_E_WRONG_THREAD;
    // In the coordinates of the widget's parent, as the host shapes its window with it.
    *value = ptzpad::CreateRegionHandle(m_widget->FaceRegion().translated(m_widget->pos()));
    return *value ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CRotator2::put_Enabled(VARIANT_BOOL value)
{
    if (!OnOwnThread() || !m_widget)
        return RPC_E_WRONG_THREAD;
    const bool enabled = value != VARIANT_FALSE;
    m_widget->Model().SetEnabled(enabled);
    m_widget->setEnabled(enabled);
    return S_OK;
}

STDMETHODIMP CRotator2::get_Enabled(VARIANT_BOOL* value)
{
    if (!value)
        return E_POINTER;
    if (!OnOwnThread() || !m_widget)
        return RPC_E_WRONG_THREAD;
    *value = m_widget->Model().Enabled() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP CRotator2::put_BackColor(DWORD value)
{
    if (!OnOwnThread() || !m_widget)
        return RPC_E_WRONG_THREAD;
    m_widget->SetBackColor(value);
    return S_OK;
}

STDMETHODIMP CRotator2::get_BackColor(DWORD* value)
{
    if (!value)
        return E_POINTER;
    if (!OnOwnThread() || !m_widget)
        return RPC_E_WRONG_THREAD;
    *value = m_widget->BackColor();
    return S_OK;
}

STDMETHODIMP CRotator2::AttachWidget(QWidget* parent, const QRect& geometry, QWidget** widget)
{
    if (!widget)
        return E_POINTER;
    *widget = nullptr;
    if (!parent)
        return E_INVALIDARG;
    if (!OnOwnThread() || !m_widget)
        return RPC_E_WRONG_THREAD;
    m_widget->setParent(parent);
    m_widget->setGeometry(geometry);
    m_widget->show();
    *widget = m_widget.data();
    return S_OK;
}

STDMETHODIMP CRotator2::SetOverlay(ControlOverlayPaint paint, void* context)
{
    if (!OnOwnThread() || !m_widget)
        return RPC_E_WRONG_THREAD;
    if (!paint)
        m_widget->SetOverlayPainter(nullptr);
    else
        m_widget->SetOverlayPainter([paint, context](QPainter& painter) { paint(context, painter); });
    return S_OK;
}
