#pragma once
// CEZSnakeCtrl: a busy indicator: a gradient bar runs left to right and back while its
// timer (id 1111, 50 ms, on the injected clock) runs, with an optional centred text.
//
// The step and the gradient bands are pure functions (SnakeStep, SnakeGradientBands) so
// the animation can be checked without a window.

#include <QWidget>
#include <memory>
#include <vector>

#include "guikit/skintypes.h"
#include "platform/base/clock.h"
#include "platform/ui/qt/timerset.h"

struct SnakeState {
    bool endPause = false;
    bool reversed = false;
    int step = 1;
    int head = 0;
    int tail = 0;
    int length = 50;
    int range = 100;
    COLORREF headColor = 0;
    COLORREF tailColor = 0;
    COLORREF rightColor = 0;
    COLORREF leftColor = 0;
};

// One timer tick.
void SnakeStep(SnakeState& s);

struct SnakeBand {
    int left;
    int right;   // exclusive
    COLORREF color;
};
// The bands of a gradient from `left` to `right` colour over x1..x2: one per unit of the
// largest channel difference; none when the colours are equal.
std::vector<SnakeBand> SnakeGradientBands(COLORREF left, COLORREF right, int x1, int x2);

// The snake's span in a client width (after the one-pixel margins): {from, to}.
std::pair<int, int> SnakeSpan(const SnakeState& s, int clientWidth);

class CEZSnakeCtrl : public QWidget {
public:
    static constexpr UINT_PTR kTimerId = 1111;
    static constexpr UINT kPeriodMs = 50;

    explicit CEZSnakeCtrl(QWidget* parent = nullptr, IClock& clock = SystemClock::Instance());
    ~CEZSnakeCtrl() override;

    void Start();
    void Stop();
    void SetGradientColors(COLORREF tailColor, COLORREF headColor);
    void ResetPosition();
    void SetText(const QString& text);
    QString Text() const { return m_text; }
    void SetBackground(COLORREF color) { m_clrBk = color; }

    bool Running() const { return m_running; }
    const SnakeState& State() const { return m_state; }
    CTimerSet& Timers() { return *m_timers; }

    void Draw(QPainter& painter);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OnTimer(UINT_PTR id);

    std::unique_ptr<CTimerSet> m_timers;
    bool m_running = false;
    SnakeState m_state;
    COLORREF m_clrBk = 0;
    QString m_text;
};
