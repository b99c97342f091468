/*
 * Exposes the pad to COM hosts: property calls go to the widget's model, and the model's sink
 * calls come back here and are fired at the connection point for _IRotator2Events. Calls that
 * touch the widget first check the thread and the QPointer, since a host parent may have deleted
 * the widget. AttachWidget puts the pad in the host's window, and Load and Save keep the extent
 * and back colour as a fixed 18-byte record.
 */
#include "ptzpad/rotator2.h"

#include <array>

#include "platform/com/variant.h"
#include "ptzpad/regionhandles.h"

CRotator2::CRotator2() : m_thread(QThread::currentThread()), m_widget(new ptzpad::PadWidget(this))
{
}

CRotator2::~CRotator2()
{
    if (m_widget) {
        // Cut first, so that nothing the teardown sets off is fired from an object already being
        // destroyed.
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
    // VT_BOOL would carry true as -1 (VARIANT_TRUE), not 1.
    arg.vt = VT_I2;
    arg.iVal = focused ? 1 : 0;
    [[maybe_unused]] const HRESULT hr = ConnectionPointFor(DIID__IRotator2Events)->FireArgs(rotator2::kSetFocus, arg);
}

STDMETHODIMP CRotator2::get_PushedBtn(SHORT* value)
{
    if (!value)
        return E_POINTER;
    // The thread is tested first, so a call from another thread does not touch m_widget; a deleted
    // widget gives the same error.
    if (!OnOwnThread() || !m_widget)
        return RPC_E_WRONG_THREAD;
    *value = SHORT(m_widget->Model().PushedBtn());
    return S_OK;
}

STDMETHODIMP CRotator2::put_PushedBtn(SHORT value)
{
    if (!OnOwnThread() || !m_widget)
        return RPC_E_WRONG_THREAD;
    // The model reports synchronously, so the release of the old button and the push of the new
    // are fired before this returns.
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
    // The model keeps the number but only asks whether it is zero: after 5, get_PowerOn answers 1.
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
    // Each read makes a new handle, which its taker must free with DeleteRegionHandle; 0 means no
    // application object or no handles left.
    return *value ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CRotator2::put_Enabled(VARIANT_BOOL value)
{
    if (!OnOwnThread() || !m_widget)
        return RPC_E_WRONG_THREAD;
    const bool enabled = value != VARIANT_FALSE;
    // Set directly as well, since Qt sends no EnabledChange for setEnabled(true) under a disabled
    // parent. When the event does come, the second SetEnabled only repaints, unless something was
    // pushed in between.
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
    // BackColor is the one property here that is persisted, so the other setters leave the flag
    // alone.
    m_dirty = true;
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

HRESULT CRotator2::GetTypeLib(ITypeLib** lib)
{
    // Each entry fills one of its two pointers, coclass or interface. The tables are static so
    // that their addresses outlast the call.
    static const DispTypeLibEntry kTypes[] = {
        {&DispCoClassInfo(), nullptr},
        {nullptr, &DispMap()},
        {nullptr, &kRotator2EventsInfo},
    };
    static const DispTypeLib kLib{&LIBID_VEYCTL2Lib, 1, 0, u"VEYCTL2Lib", u"VeyCtl2 1.0 Type Library", kTypes};
    return CreateDispTypeLib(kLib, lib);
}

STDMETHODIMP CRotator2::GetClassInfo(ITypeInfo** info)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    ComPtr<ITypeLib> lib;
    const HRESULT hr = GetTypeLib(&lib);
    if (FAILED(hr))
        return hr;
    return lib->GetTypeInfoOfGuid(CLSID_Rotator2, info);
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
    // setParent hides the widget, so show is needed after it; the geometry goes in between so that
    // the pad appears in place. From here the parent deletes the widget if it goes first, which
    // clears m_widget.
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
    // An empty painter clears the overlay; wrapping a null paint would make the next repaint call
    // it. context is captured as a bare pointer, so it must stay valid until the overlay is
    // replaced or the widget is gone.
    if (!paint)
        m_widget->SetOverlayPainter(nullptr);
    else
        m_widget->SetOverlayPainter([paint, context](QPainter& painter) { paint(context, painter); });
    return S_OK;
}

namespace {

constexpr std::uint32_t kRotator2StreamVersion = 0x0100;
// Version, width, height, variant type and colour, at offsets 0, 4, 8, 12 and 14.
constexpr ULONG kRotator2StreamSize = 4 + 4 + 4 + 2 + 4;

void PutLittle32(BYTE* at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = BYTE(v >> (8 * i));
}

std::uint32_t GetLittle32(const BYTE* at)
{
    // Widened before the shift: a BYTE is promoted to int, where a high bit shifted by 24 would
    // reach the sign.
    return std::uint32_t(at[0]) | (std::uint32_t(at[1]) << 8) | (std::uint32_t(at[2]) << 16) |
        (std::uint32_t(at[3]) << 24);
}

}  // namespace

STDMETHODIMP CRotator2::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_Rotator2;
    return S_OK;
}

STDMETHODIMP CRotator2::IsDirty()
{
    return m_dirty ? S_OK : S_FALSE;
}

STDMETHODIMP CRotator2::Load(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    if (!OnOwnThread() || !m_widget)
        return RPC_E_WRONG_THREAD;
    std::array<BYTE, kRotator2StreamSize> bytes{};
    ULONG read = 0;
    const HRESULT hr = stream->Read(bytes.data(), kRotator2StreamSize, &read);
    if (FAILED(hr))
        return hr;
    // A Read can succeed with fewer bytes at the end of a stream, so the count is tested too.
    if (read != kRotator2StreamSize)
        return STG_E_READFAULT;
    const VARTYPE vt = VARTYPE(bytes[12] | (bytes[13] << 8));
    if (GetLittle32(&bytes[0]) != kRotator2StreamVersion || vt != VT_I4)
        return E_FAIL;
    // The checks are all behind by now, which is why a failed Load changes nothing. The extent is
    // only kept for Save; the widget is not resized.
    m_cx = GetLittle32(&bytes[4]);
    m_cy = GetLittle32(&bytes[8]);
    m_widget->SetBackColor(GetLittle32(&bytes[14]));
    m_dirty = false;
    return S_OK;
}

STDMETHODIMP CRotator2::Save(IStream* stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    if (!OnOwnThread() || !m_widget)
        return RPC_E_WRONG_THREAD;
    std::array<BYTE, kRotator2StreamSize> bytes{};
    PutLittle32(&bytes[0], kRotator2StreamVersion);
    PutLittle32(&bytes[4], m_cx);
    PutLittle32(&bytes[8], m_cy);
    bytes[12] = BYTE(VT_I4 & 0xFF);
    bytes[13] = BYTE(VT_I4 >> 8);
    PutLittle32(&bytes[14], m_widget->BackColor());
    ULONG written = 0;
    const HRESULT hr = stream->Write(bytes.data(), kRotator2StreamSize, &written);
    if (FAILED(hr))
        return hr;
    if (written != kRotator2StreamSize)
        return STG_E_MEDIUMFULL;
    // Cleared only after a full write, and not when the caller passes FALSE, as for a saved copy.
    if (clearDirty)
        m_dirty = false;
    return S_OK;
}

STDMETHODIMP CRotator2::GetSizeMax(ULARGE_INTEGER* size)
{
    if (!size)
        return E_POINTER;
    size->QuadPart = kRotator2StreamSize;
    return S_OK;
}

STDMETHODIMP CRotator2::InitNew()
{
    // Extent and colour stay as they are: on a new object, the defaults.
    m_dirty = false;
    return S_OK;
}
