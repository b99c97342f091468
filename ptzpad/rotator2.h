#pragma once
// CRotator2, the pad control as a COM object: IRotator2 (dual) over the pad's button model
// and widget, _IRotator2Events through a connection point, class information, and
// aggregation. The host takes the widget through IControlWidget and parents it where the
// pad belongs.
//
// Threads: created and called on the GUI thread only; a call from another thread answers
// RPC_E_WRONG_THREAD. Needs the QApplication. The widget dies with the object unless a
// host parent deleted it first.

#include <QPointer>
#include <QThread>

#include "platform/com/connpointimpl.h"
#include "platform/com/dispimpl.h"
#include "platform/com/disptypelib.h"
#include "platform/com/objidl.h"
#include "platform/ui/qt/controlwidget.h"
#include "ptzpad/padwidget.h"
#include "ptzpad/rotator2ids.h"

inline constexpr DispMember kRotator2EventMembers[] = {
    DispEvent<kDispI4>(u"OnBtnPushed", rotator2::kOnBtnPushed),
    DispEvent<kDispI4>(u"OnBtnReleased", rotator2::kOnBtnReleased),
    DispEvent<kDispI4, kDispI4>(u"mouseRBtnPressed", rotator2::kMouseRBtnPressed),
    DispEvent<kDispI4, kDispI4>(u"mouseMove", rotator2::kMouseMove),
    DispEvent<kDispI4, kDispI4>(u"RButtonDown", rotator2::kRButtonDown),
    DispEvent<kDispI4, kDispI4>(u"RButtonUp", rotator2::kRButtonUp),
    DispEvent<kDispI4, kDispI4>(u"RButtonDrag", rotator2::kRButtonDrag),
    DispEvent<kDispI4, kDispI4>(u"LButtonDrag", rotator2::kLButtonDrag),
    DispEvent<kDispBool>(u"SetFocus", rotator2::kSetFocus)};
inline constexpr DispInterface kRotator2EventsInfo = MakeDispInterface(
    DIID__IRotator2Events, u"_IRotator2Events", u"_IRotator2Events Interface", false, kRotator2EventMembers);

class CRotator2 : public ComObjectRoot,
                  public DispatchImpl<CRotator2, IRotator2>,
                  public ProvideClassInfoImpl<CRotator2>,
                  public ConnectionPointContainerImpl<CRotator2>,
                  public IControlWidget,
                  public IPersistStreamInit,
                  private ptzpad::PadEventSink {
public:
    CRotator2();
    ~CRotator2();

    BEGIN_COM_MAP(CRotator2)
        COM_INTERFACE_ENTRY(IRotator2)
        COM_INTERFACE_ENTRY2(IDispatch, IRotator2)
        COM_INTERFACE_ENTRY(IProvideClassInfo2)
        COM_INTERFACE_ENTRY(IProvideClassInfo)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
        COM_INTERFACE_ENTRY(IControlWidget)
        COM_INTERFACE_ENTRY(IPersistStreamInit)
        COM_INTERFACE_ENTRY2(IPersist, IPersistStreamInit)
    END_COM_MAP()
    DECLARE_AGGREGATABLE(CRotator2)

    BEGIN_CONNECTION_POINT_MAP(CRotator2)
        CONNECTION_POINT_ENTRY(DIID__IRotator2Events)
    END_CONNECTION_POINT_MAP()

    BEGIN_DISP_MAP(CRotator2, IRotator2, u"IRotator2 Interface", true)
        DISP_PROPGET(u"PushedBtn", rotator2::kPushedBtn, get_PushedBtn, kDispI2)
        DISP_PROPPUT(u"PushedBtn", rotator2::kPushedBtn, put_PushedBtn, kDispI2)
        DISP_PROPGET(u"PowerOn", rotator2::kPowerOn, get_PowerOn, kDispI4)
        DISP_PROPPUT(u"PowerOn", rotator2::kPowerOn, put_PowerOn, kDispI4)
        DISP_PROPGET(u"LightOn", rotator2::kLightOn, get_LightOn, kDispI4)
        DISP_PROPPUT(u"LightOn", rotator2::kLightOn, put_LightOn, kDispI4)
        DISP_PROPGET(u"FaceRgn", rotator2::kFaceRgn, get_FaceRgn, kDispUI4)
        DISP_PROPPUT(u"Enabled", DISPID_ENABLED, put_Enabled, kDispBool)
        DISP_PROPGET(u"Enabled", DISPID_ENABLED, get_Enabled, kDispBool)
        DISP_PROPPUT(u"BackColor", DISPID_BACKCOLOR, put_BackColor, kDispColor)
        DISP_PROPGET(u"BackColor", DISPID_BACKCOLOR, get_BackColor, kDispColor)
    END_DISP_MAP()
    DECLARE_DISP_COCLASS(CLSID_Rotator2, u"Rotator2", u"Rotator2 Class", &kRotator2EventsInfo)

    STDMETHODIMP get_PushedBtn(SHORT* value) override;
    STDMETHODIMP put_PushedBtn(SHORT value) override;
    STDMETHODIMP get_PowerOn(LONG* value) override;
    STDMETHODIMP put_PowerOn(LONG value) override;
    STDMETHODIMP get_LightOn(LONG* value) override;
    STDMETHODIMP put_LightOn(LONG value) override;
    STDMETHODIMP get_FaceRgn(OLE_HANDLE* value) override;
    STDMETHODIMP put_Enabled(VARIANT_BOOL value) override;
    STDMETHODIMP get_Enabled(VARIANT_BOOL* value) override;
    STDMETHODIMP put_BackColor(DWORD value) override;
    STDMETHODIMP get_BackColor(DWORD* value) override;

    // The class information comes from the type library VEYCTL2Lib, so a host can reach
    // the library (and the interfaces' information) from the object.
    STDMETHODIMP GetClassInfo(ITypeInfo** info) override;
    // VEYCTL2Lib 1.0: the coclass Rotator2, IRotator2 and _IRotator2Events, in that order.
    static HRESULT GetTypeLib(ITypeLib** lib);

    STDMETHODIMP AttachWidget(QWidget* parent, const QRect& geometry, QWidget** widget) override;
    STDMETHODIMP SetOverlay(ControlOverlayPaint paint, void* context) override;

    // Persisted: the extent _cx, _cy (HIMETRIC) and BackColor, as a version word 0x0100,
    // the two extents and the colour as a VT_I4 variant, all little-endian. Load fails
    // with E_FAIL on another version and STG_E_READFAULT on a short stream; nothing
    // changes then.
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    STDMETHODIMP InitNew() override;

    // The pad's widget; null once a host parent deleted it. GUI thread.
    ptzpad::PadWidget* Widget() const { return m_widget.data(); }

private:
    bool OnOwnThread() const { return QThread::currentThread() == m_thread; }
    void Fire(DISPID dispid, LONG a);
    void Fire(DISPID dispid, LONG a, LONG b);

    void OnBtnPushed(int code) override;
    void OnBtnReleased(int code) override;
    void OnMouseMove(int x, int y) override;
    void OnRButtonDown(int x, int y) override;
    void OnRButtonUp(int x, int y) override;
    void OnRButtonDrag(int x, int y) override;
    void OnLButtonDrag(int x, int y) override;
    void OnSetFocus(bool focused) override;

    QThread* m_thread;
    ULONG m_cx = 3175;   // 120 px at 96 dpi in HIMETRIC
    ULONG m_cy = 3175;
    bool m_dirty = false;
    QPointer<ptzpad::PadWidget> m_widget;
};
