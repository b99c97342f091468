#include "client/controls/rotator.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <numbers>
#include <optional>

#include <xcb/xcb.h>

#include "client/controls/padkeys.h"
#include "platform/com/activation.h"
#include "platform/com/variant.h"
#include "platform/ui/qt/controlwidget.h"
#include "ptzpad/regionhandles.h"
#include "ptzpad/rotator2ids.h"

namespace {

// The face box's centre, right and bottom edges exclusive as the window system counts.
QPoint RotatorBoxCentre(const QRect& box)
{
    return {(box.left() + box.left() + box.width()) / 2, (box.top() + box.top() + box.height()) / 2};
}

// The pixels of region within 2 px of its outside, horizontally or vertically.
QRegion RotatorInnerFrame(const QRegion& region)
{
    QRegion inner = region;
    for (const QPoint shift : {QPoint(2, 0), QPoint(-2, 0), QPoint(0, 2), QPoint(0, -2)})
        inner &= region.translated(shift);
    return region.subtracted(inner);
}

// The swept sector, clockwise from 12 o'clock to angle degrees, within the 200 x 200
// square around c: the centre, the top, the square's corners passed, the end point at
// radius 100.
QPolygon RotatorSweepPolygon(QPoint c, double angle)
{
    QPolygon poly;
    poly << c << QPoint(c.x(), c.y() - 100);
    const struct { double at; QPoint corner; } corners[] = {
        {45.0, {c.x() + 100, c.y() - 100}},
        {135.0, {c.x() + 100, c.y() + 100}},
        {225.0, {c.x() - 100, c.y() + 100}},
        {315.0, {c.x() - 100, c.y() - 100}},
    };
    for (const auto& corner : corners)
        if (angle > corner.at)
            poly << corner.corner;
    const double rad = angle * std::numbers::pi / 180.0;
    poly << QPoint(c.x() + int(std::lround(100.0 * std::sin(rad))), c.y() - int(std::lround(100.0 * std::cos(rad))));
    return poly;
}

QImage MakeRotatorIdlePicture()
{
    // Our own picture: a dark blue disc with a camera lens, so an idle pad reads as
    // "waiting" at a glance.
    QImage image(120, 120, QImage::Format_RGB32);
    image.fill(QColor(24, 40, 72));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QRadialGradient glow(QPointF(60, 60), 60);
    glow.setColorAt(0.0, QColor(70, 110, 170));
    glow.setColorAt(1.0, QColor(24, 40, 72));
    p.setBrush(glow);
    p.drawEllipse(QRectF(0, 0, 120, 120));
    p.setBrush(QColor(200, 210, 225));
    p.drawRoundedRect(QRectF(30, 44, 52, 34), 6, 6);
    p.drawPolygon(QPolygonF({QPointF(82, 52), QPointF(96, 44), QPointF(96, 78), QPointF(82, 70)}));
    p.setBrush(QColor(24, 40, 72));
    p.drawEllipse(QRectF(44, 49, 24, 24));
    p.setBrush(QColor(120, 170, 230));
    p.drawEllipse(QRectF(50, 55, 12, 12));
    return image;
}

}  // namespace

QColor CRotator::FrameColorValue(int index)
{
    switch (index) {
    case kFrameRed: return QColor(255, 0, 0);
    case kFrameBlue: return QColor(0, 0, 255);
    case kFrameYellow: return QColor(255, 255, 0);
    case kFrameGreen: return QColor(0, 255, 0);
    default: return QColor(0, 0, 0);
    }
}

const QImage& CRotator::IdlePicture()
{
    static const QImage picture = MakeRotatorIdlePicture();
    return picture;
}

// How a window manager activates the client's windows, read from the X events in the order
// the X server sent them (before Qt acts on them), so that the click that activated a
// window can be told from a later click. A manager that gives the focus on a click does so
// after the click and hands the click on afterwards, with the click's own server time:
// - it names the time in WM_TAKE_FOCUS: a WM_TAKE_FOCUS that comes before the window has
//   the focus, or right after the focus came (no input between), with a time not later
//   than a known activation, gives the activating click's time;
// - it records the activation in the root window's _NET_ACTIVE_WINDOW: a press whose time
//   is not later than the change that made its window active came with the activation.
// A click after an activation by the keyboard is later than both.
class CActivationWatch final : public QAbstractNativeEventFilter {
public:
    CActivationWatch()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !qApp)
            return;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        m_connection = x11 ? x11->connection() : nullptr;
        if (!m_connection)
            return;
        m_activeAtom = Intern("_NET_ACTIVE_WINDOW");
        m_protocolsAtom = Intern("WM_PROTOCOLS");
        m_takeFocusAtom = Intern("WM_TAKE_FOCUS");
        qApp->installNativeEventFilter(this);
        m_installed = true;
    }
    ~CActivationWatch() override
    {
        if (m_installed && qApp)
            qApp->removeNativeEventFilter(this);
    }
    CActivationWatch(const CActivationWatch&) = delete;
    CActivationWatch& operator=(const CActivationWatch&) = delete;

    // A press in window at that server time came with the manager's activation of it.
    bool Activated(WId window, quint64 time) const
    {
        if (time == 0)
            return false;
        const auto t = static_cast<std::uint32_t>(time);
        if (window == m_takeFocusWindow && t == m_takeFocusTime)
            return true;
        return m_activatedAt != 0 && window == m_active && static_cast<std::int32_t>(t - m_activatedAt) <= 0;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7F) {
        case XCB_FOCUS_IN: {
            const auto* focus = static_cast<const xcb_focus_in_event_t*>(message);
            if (focus->detail != XCB_NOTIFY_DETAIL_POINTER) {
                m_focus = focus->event;
                m_focusedSinceInput = focus->event;
            }
            break;
        }
        case XCB_FOCUS_OUT: {
            const auto* focus = static_cast<const xcb_focus_out_event_t*>(message);
            if (focus->detail != XCB_NOTIFY_DETAIL_POINTER && focus->event == m_focus)
                m_focus = 0;
            break;
        }
        case XCB_BUTTON_PRESS:
        case XCB_MOTION_NOTIFY:
        case XCB_KEY_PRESS:
            m_focusedSinceInput = 0;
            break;
        case XCB_CLIENT_MESSAGE: {
            const auto* client = static_cast<const xcb_client_message_event_t*>(message);
            if (client->format != 32 || client->type != m_protocolsAtom || client->data.data32[0] != m_takeFocusAtom)
                break;
            const std::uint32_t time = client->data.data32[1];
            const bool knownEarlier = m_active == client->window && m_activatedAt != 0 &&
                                      static_cast<std::int32_t>(time - m_activatedAt) > 0;
            const bool activates =
                m_focus != client->window || (m_focusedSinceInput == client->window && !knownEarlier);
            m_takeFocusWindow = activates ? client->window : 0;
            m_takeFocusTime = activates ? time : 0;
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
            if (property->atom == m_activeAtom && property->state == XCB_PROPERTY_NEW_VALUE)
                NoteActiveWindow(property->window, property->time);
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    xcb_atom_t Intern(const char* name) const
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        if (!reply)
            return XCB_ATOM_NONE;
        const xcb_atom_t atom = reply->atom;
        std::free(reply);
        return atom;
    }

    void NoteActiveWindow(xcb_window_t root, std::uint32_t time)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, root, m_activeAtom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        if (!reply)
            return;
        WId active = 0;
        if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            active = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        std::free(reply);
        if (active != m_active) {
            m_active = active;
            m_activatedAt = time;
        }
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_atom_t m_activeAtom = XCB_ATOM_NONE;
    xcb_atom_t m_protocolsAtom = XCB_ATOM_NONE;
    xcb_atom_t m_takeFocusAtom = XCB_ATOM_NONE;
    WId m_active = 0;                  // _NET_ACTIVE_WINDOW, and since when
    std::uint32_t m_activatedAt = 0;
    WId m_focus = 0;                   // the client's window with the X focus
    WId m_focusedSinceInput = 0;       // focused with no input since
    WId m_takeFocusWindow = 0;         // the activating WM_TAKE_FOCUS
    std::uint32_t m_takeFocusTime = 0;
    bool m_installed = false;
};

CRotator::CRotator(IClock& clock, CHeldKeys::StateProbe keyProbe)
    : m_clock(clock),
      m_timers(clock, [this](UINT_PTR id) { OnTimer(id); }, this),
      m_keys(m_timers, kKeyReleaseTimer, [this](int key) { KeyReleased(key); }, std::move(keyProbe))
{
    // A window manager that gives the focus on a click activates the window before it
    // hands the click on: the activating click is the press that comes in the same turn of
    // the event loop as the activation (the turn ends with the posted events after it), or
    // one that the manager's activation names (CActivationWatch).
    if (qGuiApp)
        QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
            if (!focused || !m_widget || m_widget->window()->windowHandle() != focused)
                return;
            m_activationTurn = true;
            QMetaObject::invokeMethod(this, [this] { m_activationTurn = false; }, Qt::QueuedConnection);
        });
    m_activation = std::make_unique<CActivationWatch>();
}

CRotator::~CRotator()
{
    [[maybe_unused]] const HRESULT hr = m_events.Disconnect();
    if (m_widget) {
        m_widget->removeEventFilter(this);
        ComPtr<IControlWidget> embed;
        if (m_control && SUCCEEDED(m_control->QueryInterface(IIDOf<IControlWidget>(), reinterpret_cast<void**>(&embed))))
            [[maybe_unused]] const HRESULT cleared = embed->SetOverlay(nullptr, nullptr);
    }
}

HRESULT CRotator::Create(QWidget* parent, const QRect& geometry)
{
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(u"VeyCtl2.Rotator2", &clsid);
    if (FAILED(hr))
        return hr;
    ComPtr<IUnknown> control;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&control));
    if (FAILED(hr))
        return hr;
    return Attach(control.Get(), parent, geometry);
}

HRESULT CRotator::Attach(IUnknown* control, QWidget* parent, const QRect& geometry)
{
    if (!control || !parent)
        return E_INVALIDARG;
    if (m_control)
        return E_UNEXPECTED;
    ComPtr<IDispatch> disp;
    if (FAILED(control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))))
        return E_NOINTERFACE;
    ComPtr<IControlWidget> embed;
    if (FAILED(control->QueryInterface(IIDOf<IControlWidget>(), reinterpret_cast<void**>(&embed))))
        return E_NOINTERFACE;

    // The push marks the click as the pad's own; the host's handlers follow.
    ComPtr<IDispatch> sink;
    HRESULT hr = CreateDispEventSink(
        DIID__IRotator2Events,
        {{rotator2::kOnBtnPushed, {kDispI4},
          [this](const VARIANT* a) {
              m_bHandled = true;
              if (m_onPushed)
                  m_onPushed(a[0].lVal);
              return S_OK;
          }},
         {rotator2::kOnBtnReleased, {kDispI4},
          [this](const VARIANT* a) {
              if (m_onReleased)
                  m_onReleased(a[0].lVal);
              return S_OK;
          }},
         {rotator2::kMouseRBtnPressed, {kDispI4, kDispI4}, [](const VARIANT*) { return S_OK; }},
         {rotator2::kMouseMove, {kDispI4, kDispI4}, [](const VARIANT*) { return S_OK; }},
         {rotator2::kSetFocus, {kDispI2}, [](const VARIANT*) { return S_OK; }}},
        &sink);
    if (FAILED(hr))
        return hr;

    QWidget* widget = nullptr;
    hr = embed->AttachWidget(parent, geometry, &widget);
    if (FAILED(hr))
        return hr;
    if (!widget)
        return E_FAIL;
    hr = m_events.Connect(disp.Get(), DIID__IRotator2Events, sink.Get());
    if (FAILED(hr))
        return hr;
    hr = embed->SetOverlay(&CRotator::PaintOverlay, this);
    if (FAILED(hr)) {
        [[maybe_unused]] const HRESULT dropped = m_events.Disconnect();
        return hr;
    }
    m_control = disp;
    m_sink = sink;
    m_widget = widget;
    widget->installEventFilter(this);
    return S_OK;
}

void CRotator::SetButtonHandlers(ButtonHandler pushed, ButtonHandler released)
{
    m_onPushed = std::move(pushed);
    m_onReleased = std::move(released);
}

HRESULT CRotator::PutProperty(DISPID dispid, VARIANT value)
{
    if (!m_control)
        return E_UNEXPECTED;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    return m_control->Invoke(dispid, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

HRESULT CRotator::GetProperty(DISPID dispid, VARIANT* result)
{
    if (!m_control)
        return E_UNEXPECTED;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return m_control->Invoke(dispid, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result, nullptr, nullptr);
}

ULONG CRotator::GetFaceRgn()
{
    CComVariant result;
    if (FAILED(GetProperty(rotator2::kFaceRgn, &result)) || FAILED(VariantChangeType(&result, &result, 0, VT_UI4)))
        return 0;
    return result.ulVal;
}

LONG CRotator::GetPowerOn()
{
    CComVariant result;
    if (FAILED(GetProperty(rotator2::kPowerOn, &result)) || FAILED(VariantChangeType(&result, &result, 0, VT_I4)))
        return 0;
    return result.lVal;
}

void CRotator::SetPowerOn(LONG on)
{
    [[maybe_unused]] const HRESULT hr = PutProperty(rotator2::kPowerOn, CComVariant(on));
}

void CRotator::SetLightOn(LONG on)
{
    [[maybe_unused]] const HRESULT hr = PutProperty(rotator2::kLightOn, CComVariant(on));
}

void CRotator::SetPushedBtn(SHORT code)
{
    [[maybe_unused]] const HRESULT hr = PutProperty(rotator2::kPushedBtn, CComVariant(INT(code), VT_I2));
}

void CRotator::SetBackColor(OLE_COLOR color)
{
    [[maybe_unused]] const HRESULT hr = PutProperty(DISPID_BACKCOLOR, CComVariant(LONG(color)));
}

void CRotator::CacheFaceRgn()
{
    const ULONG handle = GetFaceRgn();
    if (!handle)
        return;
    const std::optional<QRegion> region = ptzpad::RegionFromHandle(handle);
    ptzpad::DeleteRegionHandle(handle);
    if (!region || !m_widget)
        return;
    // The control answers in its container's coordinates.
    m_faceRgn = region->translated(-m_widget->pos());
}

void CRotator::DrawStateFrame()
{
    if (m_widget)
        m_widget->update();
}

void CRotator::DrawIdlePicture()
{
    if (m_widget)
        m_widget->update();
}

void CRotator::DrawCentreDot()
{
    if (m_widget)
        m_widget->update();
}

void CRotator::StartSweep(int frameColor, int sweepColor, DWORD periodSeconds)
{
    m_nSweepPeriod = periodSeconds;
    m_nFrameColor = frameColor;
    m_nSweepColor = sweepColor;
    m_sweepStart = m_clock.NowMs();
    SetTimer(kSweepTimer, kSweepTickMs);
    DrawStateFrame();
}

void CRotator::ShowIdlePicture()
{
    m_bIdlePicture = true;
    m_bFadePending = true;
    m_idleTime = m_clock.NowMs();
    DrawIdlePicture();
}

void CRotator::HideIdlePicture()
{
    m_bIdlePicture = false;
    m_bFadePending = false;
    m_fadeRunning = false;
    KillTimer(kFadeTimer);
    DrawIdlePicture();
}

int CRotator::IdleAlpha() const
{
    if (!m_bFadePending)
        return 255;
    if (!m_fadeRunning)
        return 0;
    const std::int64_t step = std::clamp<std::int64_t>((m_clock.NowMs() - m_fadeStart) / kFadeStepMs, 0, kFadeSteps);
    return step >= kFadeSteps ? 255 : int(step) * 8;
}

void CRotator::OnTimer(UINT_PTR id)
{
    if (id == kSweepTimer) {
        if (m_nSweepPeriod == 0 || m_clock.NowMs() - m_sweepStart >= std::int64_t(m_nSweepPeriod) * 1000) {
            KillTimer(kSweepTimer);
            m_nSweepPeriod = 0;
        }
        DrawStateFrame();
    } else if (id == kKeyReleaseTimer) {
        m_keys.OnTimer();
    } else if (id == kFadeTimer) {
        if (!m_bFadePending || m_clock.NowMs() - m_fadeStart >= std::int64_t(kFadeSteps) * kFadeStepMs) {
            m_bFadePending = false;
            m_fadeRunning = false;
            KillTimer(kFadeTimer);
        }
        DrawIdlePicture();
    }
}

void CRotator::PaintOverlay(void* context, QPainter& painter)
{
    static_cast<CRotator*>(context)->OnPaintOverlay(painter);
}

void CRotator::OnPaintOverlay(QPainter& painter)
{
    if (m_faceRgn.isEmpty())
        CacheFaceRgn();
    ApplyShape();
    painter.save();
    if (m_bCentreDot)
        PaintCentreDot(painter);
    if (m_bIdlePicture)
        PaintIdlePicture(painter);
    PaintStateFrame(painter);
    painter.restore();
}

void CRotator::ApplyShape()
{
    if (!m_bShapeWindow || !m_widget || !m_widget->mask().isEmpty())
        return;
    const ULONG handle = GetFaceRgn();
    if (!handle)
        return;
    const std::optional<QRegion> region = ptzpad::RegionFromHandle(handle);
    // The window keeps a copy; the handle is ours to delete.
    ptzpad::DeleteRegionHandle(handle);
    if (region && !region->isEmpty())
        m_widget->setMask(region->translated(-m_widget->pos()));
}

void CRotator::PaintCentreDot(QPainter& painter) const
{
    const QRect box = FaceBox();
    if (box.isEmpty())
        return;
    const QPoint c = RotatorBoxCentre(box);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 255));
    painter.drawEllipse(QRect(QPoint(c.x() - 5, c.y() - 7), QPoint(c.x() + 7, c.y() + 5)));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRect(QPoint(c.x() - 2, c.y() - 4), QPoint(c.x() + 2, c.y() - 1)));
}

void CRotator::PaintIdlePicture(QPainter& painter)
{
    if (m_bFadePending && !m_fadeRunning) {
        m_fadeRunning = true;
        m_fadeStart = m_clock.NowMs();
        SetTimer(kFadeTimer, kFadeStepMs);
    }
    const int alpha = IdleAlpha();
    if (alpha == 0)
        return;
    painter.setClipRegion(m_faceRgn.translated(2, 2));
    painter.setOpacity(alpha / 255.0);
    painter.drawImage(QPoint(9, 3), IdlePicture());
    painter.setOpacity(1.0);
    painter.setClipping(false);
}

void CRotator::PaintStateFrame(QPainter& painter) const
{
    if (m_nFrameColor == kFrameNone || m_faceRgn.isEmpty())
        return;
    const QRegion frame = RotatorInnerFrame(m_faceRgn);
    const QColor frameColor = FrameColorValue(m_nFrameColor);
    if (m_nSweepPeriod == 0) {
        for (const QRect& r : frame)
            painter.fillRect(r, frameColor);
        return;
    }
    // The angle grows with the monotonic clock and holds at a full turn until timer 1
    // ends the sweep.
    const std::int64_t elapsed = std::max<std::int64_t>(0, m_clock.NowMs() - m_sweepStart);
    const double angle = std::min(360.0, double(elapsed) * 360.0 / (double(m_nSweepPeriod) * 1000.0));
    const QRegion swept = frame & QRegion(RotatorSweepPolygon(RotatorBoxCentre(FaceBox()), angle));
    const QColor sweepColor = FrameColorValue(m_nSweepColor);
    for (const QRect& r : frame.subtracted(swept))
        painter.fillRect(r, sweepColor);
    for (const QRect& r : swept)
        painter.fillRect(r, frameColor);
}

bool CRotator::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_widget.data())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return OnMouseButton(event);
    case QEvent::MouseMove:
        OnMouseMove(event);
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return OnKey(event);
    case QEvent::FocusOut:
        // The release of a key held now goes to another window: the hold ends here.
        if (m_keys.AnyHeld()) {
            m_keys.Clear();
            m_padKeys.clear();
            ReleaseKeyButton();
        }
        return false;
    case QEvent::ShortcutOverride:
        // The pad wants every key while it has the focus.
        event->accept();
        return true;
    default:
        return false;
    }
}

bool CRotator::OnMouseButton(QEvent* event)
{
    auto* mouse = static_cast<QMouseEvent*>(event);
    QWidget* widget = m_widget.data();
    // A press in an inactive window is the control's "activate and eat": it takes the
    // focus and drops the click, which then reaches no one. So is a press that comes with
    // the window's activation. In the active window the control takes the focus and acts
    // on the same press.
    if (mouse->button() != Qt::LeftButton || (!widget->hasFocus() && !widget->isActiveWindow()))
        return false;
    const bool activating =
        m_activationTurn || (m_activation && m_activation->Activated(widget->window()->winId(), mouse->timestamp()));
    if (activating) {
        // The click that activated the window: the control takes the focus, the press
        // reaches no one.
        m_activationTurn = false;
        widget->setFocus(Qt::MouseFocusReason);
        return true;
    }
    m_bHandled = false;
    QPointer<CRotator> self(this);
    static_cast<QObject*>(widget)->event(event);
    if (!self || m_bHandled || !m_pOwner || !m_widget)
        return true;
    const QPoint global = widget->mapToGlobal(mouse->position().toPoint());
    const QPoint local = m_pOwner->mapFromGlobal(global);
    QCoreApplication::postEvent(m_pOwner.data(),
                                new QMouseEvent(event->type(), QPointF(local), QPointF(global), mouse->button(),
                                                mouse->buttons(), mouse->modifiers()));
    return true;
}

void CRotator::OnMouseMove(QEvent* event)
{
    auto* mouse = static_cast<QMouseEvent*>(event);
    QWidget* widget = m_widget.data();
    QPointer<CRotator> self(this);
    static_cast<QObject*>(widget)->event(event);
    if (!self || !m_widget)
        return;
    const QRect box = FaceBox();
    if (!m_bCentreDot || box.isEmpty()) {
        widget->unsetCursor();
        return;
    }
    const QPoint c = RotatorBoxCentre(box);
    const QRect dot(QPoint(c.x() - 5, c.y() - 7), QPoint(c.x() + 7, c.y() + 5));
    if (dot.contains(mouse->position().toPoint()))
        widget->setCursor(Qt::PointingHandCursor);
    else
        widget->unsetCursor();
}

bool CRotator::OnKey(QEvent* event)
{
    auto* key = static_cast<QKeyEvent*>(event);
    const int code = PadKeyCode(key->key(), key->modifiers());
    if (code != 0) {
        // A held key pushes once; its repeats push nothing and release nothing.
        if (event->type() == QEvent::KeyPress) {
            if (m_keys.Press(*key)) {
                m_padKeys.push_back({key->key(), code});
                SetPushedBtn(SHORT(code));
            }
        } else if (m_keys.Release(*key)) {
            KeyReleased(key->key());
        }
    }
    // Other keys are not passed on.
    return true;
}

void CRotator::KeyReleased(int key)
{
    const auto held = std::find_if(m_padKeys.begin(), m_padKeys.end(),
                                   [&](const SHeldPadKey& padKey) { return padKey.key == key; });
    if (held == m_padKeys.end()) {
        ReleaseKeyButton();
        return;
    }
    const bool pushing = held + 1 == m_padKeys.end();
    m_padKeys.erase(held);
    if (!pushing)
        return;
    if (!m_padKeys.empty())
        SetPushedBtn(SHORT(m_padKeys.back().code));
    else
        ReleaseKeyButton();
}

void CRotator::ReleaseKeyButton()
{
    SetPushedBtn(0);
}
