#pragma once
// CRotator: the client's wrapper of the PTZ pad control (VeyCtl2). It calls the control
// only by dispatch id, sinks its button events, and draws the client's state over the
// control's own picture: the state frame with its sweep, the idle picture with its fade,
// and the virtual joystick's centre dot. Keys of the pad's key table push pad buttons;
// left clicks that push no pad button go on to the owner, in the owner's coordinates. A
// held key pushes its button once and releases it once, however the key repeats
// (CHeldKeys, given the probe of the keys' real state; default: the platform's).
//
// The hosts set the public state members directly (frame colours, sweep, idle flags,
// centre dot, shape flag) and then ask for a redraw (DrawStateFrame, DrawIdlePicture).
// A host that starts a sweep sets the period, the colours and the start time, starts the
// pad window's timer 1 at 100 ms and draws the frame once (StartSweep does all of it).
//
// Time: the sweep and the fade run on the injected monotonic clock; the fade is 32 steps
// of 50 ms driven by the pad window's timers, never a wait on the GUI thread.
//
// Ownership: the control's widget belongs to the parent given to Attach; the wrapper holds
// the control object and deletes every region handle it takes.
//
// Threads: the GUI thread only.

#include <QObject>
#include <QPointer>
#include <QRegion>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/controls/heldkeys.h"
#include "platform/base/clock.h"
#include "platform/com/comptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/dispsink.h"
#include "platform/ui/qt/syscolors.h"
#include "platform/ui/qt/timerset.h"

class CActivationWatch;
class QImage;
class QPainter;
class QWidget;

class CRotator : public QObject {
public:
    // Timer ids of the pad window. 1 ends a sweep; the fade's steps use the other.
    static constexpr UINT_PTR kSweepTimer = 1;
    static constexpr UINT_PTR kFadeTimer = 2;
    static constexpr UINT_PTR kKeyReleaseTimer = 3;   // a deferred key release (CHeldKeys)
    static constexpr UINT kSweepTickMs = 100;
    static constexpr UINT kFadeStepMs = 50;
    static constexpr int kFadeSteps = 32;

    // Frame colour indices.
    enum FrameColor { kFrameNone = 0, kFrameRed = 1, kFrameBlue = 2, kFrameYellow = 3, kFrameGreen = 4 };
    static QColor FrameColorValue(int index);   // black for 0 and out-of-range indices

    explicit CRotator(IClock& clock = SystemClock::Instance(), CHeldKeys::StateProbe keyProbe = CHeldKeys::PlatformProbe());
    ~CRotator() override;
    CRotator(const CRotator&) = delete;
    CRotator& operator=(const CRotator&) = delete;

    // Binds the wrapper to a control object: takes its widget as a child of parent at
    // geometry (parent coordinates), installs the overlay and the input hooks and sinks
    // the control's events. Errors: E_INVALIDARG (null control or parent), E_NOINTERFACE
    // (no IDispatch or widget hand-over), the control's own HRESULTs. Binding twice is
    // E_UNEXPECTED.
    [[nodiscard]] HRESULT Attach(IUnknown* control, QWidget* parent, const QRect& geometry);
    // Creates "VeyCtl2.Rotator2" through the registry and attaches it.
    [[nodiscard]] HRESULT Create(QWidget* parent, const QRect& geometry);

    // The host's handlers of the control's button events (OnBtnPushed, OnBtnReleased).
    using ButtonHandler = std::function<void(int code)>;
    void SetButtonHandlers(ButtonHandler pushed, ButtonHandler released);

    // The control's window; null before Attach or once its parent deleted it.
    QWidget* Widget() const { return m_widget.data(); }
    IDispatch* Control() const { return m_control.Get(); }

    // Dispatch calls on the control (dispids 4, 2, 3, 1, -501). GetFaceRgn's handle
    // belongs to the caller (ptzpad/regionhandles.h); 0 when there is no control.
    ULONG GetFaceRgn();
    LONG GetPowerOn();
    void SetPowerOn(LONG on);
    void SetLightOn(LONG on);
    void SetPushedBtn(SHORT code);
    void SetBackColor(OLE_COLOR color);

    // Fills m_faceRgn with the face region in the pad window's coordinates.
    void CacheFaceRgn();
    // Redraw requests: the frame, the idle picture and the dot are drawn over the control
    // at the end of its next paint.
    void DrawStateFrame();
    void DrawIdlePicture();
    void DrawCentreDot();

    // Hosts' shortcuts for the state changes the Part's hosts make.
    void StartSweep(int frameColor, int sweepColor, DWORD periodSeconds);
    void ShowIdlePicture();   // shown, fade pending, time recorded, redraw
    void HideIdlePicture();

    // Timers of the pad window, on the injected clock.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs) { return m_timers.SetTimer(id, elapseMs); }
    BOOL KillTimer(UINT_PTR id) { return m_timers.KillTimer(id); }
    CTimerSet& Timers() { return m_timers; }
    std::int64_t NowMs() const { return m_clock.NowMs(); }

    // The face outline's bounding box in the pad window's coordinates (of m_faceRgn).
    QRect FaceBox() const { return m_faceRgn.boundingRect(); }
    // The alpha of the next idle picture paint: 0..248 while fading, 255 after.
    int IdleAlpha() const;

    // The idle picture: bitmap 207 of the program, 120 x 120.
    static const QImage& IdlePicture();

    // State set by the hosts.
    bool m_bHandled = false;
    QPointer<QWidget> m_pOwner;
    bool m_bCentreDot = false;
    bool m_bIdlePicture = false;
    bool m_bFadePending = false;
    std::int64_t m_idleTime = 0;   // clock ms when the idle picture appeared
    int m_nFrameColor = 0;
    int m_nSweepColor = 0;
    DWORD m_nSweepPeriod = 0;      // seconds; 0: no sweep
    std::int64_t m_sweepStart = 0; // clock ms
    bool m_bShapeWindow = false;
    QRegion m_faceRgn;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void PaintOverlay(void* context, QPainter& painter);
    void OnPaintOverlay(QPainter& painter);
    void OnTimer(UINT_PTR id);
    void ApplyShape();
    void PaintCentreDot(QPainter& painter) const;
    void PaintIdlePicture(QPainter& painter);
    void PaintStateFrame(QPainter& painter) const;
    bool OnMouseButton(QEvent* event);
    void OnMouseMove(QEvent* event);
    bool OnKey(QEvent* event);
    // A held pad key's hold ended: only the key whose move the pad shows ends it; when
    // another pad key is still held, its move is pushed again.
    void KeyReleased(int key);
    void ReleaseKeyButton();

    HRESULT PutProperty(DISPID dispid, VARIANT value);
    HRESULT GetProperty(DISPID dispid, VARIANT* result);

    IClock& m_clock;
    CTimerSet m_timers;
    ComPtr<IDispatch> m_control;
    ComPtr<IDispatch> m_sink;
    EventConnection m_events;
    QPointer<QWidget> m_widget;
    ButtonHandler m_onPushed;
    ButtonHandler m_onReleased;
    std::int64_t m_fadeStart = 0;
    bool m_fadeRunning = false;
    CHeldKeys m_keys;
    // The held pad keys in the order they were pressed, with the button each pushed; the
    // last pushed the button the pad shows.
    struct SHeldPadKey {
        int key;
        int code;
    };
    std::vector<SHeldPadKey> m_padKeys;
    // The pad's window was activated in this turn of the event loop.
    bool m_activationTurn = false;
    // When the window manager last activated a window of the client.
    std::unique_ptr<CActivationWatch> m_activation;
};
