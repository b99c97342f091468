/*
 * Animates a gradient bar that runs across a widget and back. A timer tick advances the state with
 * SnakeStep and asks for a repaint. Painting maps head and tail, positions on a 0..range scale, to
 * pixels with SnakeSpan and fills that span with the colours from SnakeGradientBands. Drawing only
 * reads the state, so extra repaints do not speed up the bar, and a Start after Stop goes on from
 * where it stood.
 */
#include "guikit/snakectrl.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace guikit_snake {

void MoveHead(SnakeState& s)
{
    s.head = s.reversed ? std::max(0, s.head - s.step) : std::min(s.range, s.head + s.step);
}

// Holds the tail back until the head is `length` units from the end it started at, which sets the
// bar's length. It must run after MoveHead: with step 1 and length 50 the tail moves to 1 on the
// tick that takes the head to 50. In the end pause the tail closes in without that test.
void MoveTail(SnakeState& s)
{
    if (!s.endPause) {
        const bool farEnough = s.reversed ? s.range - s.head >= s.length : s.head >= s.length;
        if (!farEnough)
            return;
    }
    s.tail = s.reversed ? std::max(0, s.tail - s.step) : std::min(s.range, s.tail + s.step);
}

QColor ToColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

}  // namespace guikit_snake

// A run in either direction has four phases: both ends move, one tick only sets endPause, the tail
// catches up, and a last tick turns round. With the defaults the head reaches 100 with the tail at
// 51, so catching up takes 49 ticks.
void SnakeStep(SnakeState& s)
{
    if (!s.reversed) {
        if (s.head < s.range) {
            guikit_snake::MoveHead(s);
            guikit_snake::MoveTail(s);
        } else if (!s.endPause) {
            s.endPause = true;
        } else if (s.tail < s.range) {
            guikit_snake::MoveTail(s);
        } else {
            s.head = s.range - s.step;
            s.tail = s.range;
            s.endPause = false;
            s.reversed = true;
            // The head now leads on the left, so the side colours swap with the direction.
            s.leftColor = s.headColor;
            s.rightColor = s.tailColor;
        }
        return;
    }
    if (s.head > 0) {
        guikit_snake::MoveHead(s);
        guikit_snake::MoveTail(s);
    } else if (!s.endPause) {
        s.endPause = true;
    } else if (s.tail > 0) {
        guikit_snake::MoveTail(s);
    } else {
        s.head = s.step;
        s.tail = 0;
        s.endPause = false;
        s.reversed = false;
        s.leftColor = s.tailColor;
        s.rightColor = s.headColor;
    }
}

std::vector<SnakeBand> SnakeGradientBands(COLORREF left, COLORREF right, int x1, int x2)
{
    const int dr = int(GetRValue(right)) - GetRValue(left);
    const int dg = int(GetGValue(right)) - GetGValue(left);
    const int db = int(GetBValue(right)) - GetBValue(left);
    const int bands = std::max({std::abs(dr), std::abs(dg), std::abs(db)});
    std::vector<SnakeBand> out;
    if (bands == 0)
        return out;
    // The width stays fractional so that rounding does not add up. Four bands over 1..11 are 2.5
    // wide and become 1-3, 3-6, 6-8 and 8-11; the last one is pinned to x2. With more bands than
    // pixels some come out empty.
    const double width = double(std::abs(x2 - x1)) / bands;
    const double rs = double(dr) / bands;
    const double gs = double(dg) / bands;
    const double bs = double(db) / bands;
    for (int i = 0; i < bands; ++i) {
        const int from = x1 + int(width * i);
        int to = i == bands - 1 ? x2 : std::min(x2, x1 + int(width * (i + 1)));
        to = std::max(to, from);
        const COLORREF color = RGB(BYTE(int(GetRValue(left) + rs * i)), BYTE(int(GetGValue(left) + gs * i)),
                                   BYTE(int(GetBValue(left) + bs * i)));
        out.push_back(SnakeBand{from, to, color});
    }
    return out;
}

std::pair<int, int> SnakeSpan(const SnakeState& s, int clientWidth)
{
    const int left = 1;
    const int right = clientWidth - 1;
    const int w = right - left;
    const int range = s.range > 0 ? s.range : 1;
    const int headX = int(double(w) * s.head / range);
    const int tailX = int(double(w) * s.tail / range);
    int from = std::min(headX, tailX);
    int to = std::max(headX, tailX);
    // A client narrower than two pixels puts right below left; the max keeps the bounds in the
    // order std::clamp requires.
    from = std::clamp(from, left, std::max(left, right));
    to = std::clamp(to, left, std::max(left, right));
    return {from, to};
}

CEZSnakeCtrl::CEZSnakeCtrl(QWidget* parent, IClock& clock)
    : QWidget(parent),
      m_timers(std::make_unique<CTimerSet>(clock, [this](UINT_PTR id) { OnTimer(id); }, this))
{
    m_clrBk = QColorToColorRef(palette().color(QPalette::Button));
    m_state.headColor = QColorToColorRef(palette().color(QPalette::Dark));
    m_state.tailColor = QColorToColorRef(palette().color(QPalette::Midlight));
    m_state.rightColor = m_state.headColor;
    m_state.leftColor = m_state.tailColor;
}

CEZSnakeCtrl::~CEZSnakeCtrl()
{
    if (m_running)
        m_timers->KillTimer(kTimerId);
    m_running = false;
}

void CEZSnakeCtrl::Start()
{
    if (m_running)
        return;
    m_timers->SetTimer(kTimerId, kPeriodMs);
    m_running = true;
}

void CEZSnakeCtrl::Stop()
{
    if (!m_running)
        return;
    m_timers->KillTimer(kTimerId);
    m_running = false;
    update();
}

void CEZSnakeCtrl::SetGradientColors(COLORREF tailColor, COLORREF headColor)
{
    m_state.tailColor = tailColor;
    m_state.headColor = headColor;
    m_state.leftColor = tailColor;
    m_state.rightColor = headColor;
}

void CEZSnakeCtrl::ResetPosition()
{
    m_state.reversed = false;
    m_state.head = 0;
    m_state.tail = 0;
}

void CEZSnakeCtrl::SetText(const QString& text)
{
    m_text = text;
    update();
}

void CEZSnakeCtrl::OnTimer(UINT_PTR id)
{
    // Drops a tick that arrives after Stop.
    if (id != kTimerId || !m_running)
        return;
    SnakeStep(m_state);
    update();
}

void CEZSnakeCtrl::Draw(QPainter& painter)
{
    const QRect client = rect();
    painter.fillRect(client, guikit_snake::ToColor(m_clrBk));
    const auto [from, to] = SnakeSpan(m_state, client.width());
    for (const SnakeBand& band : SnakeGradientBands(m_state.leftColor, m_state.rightColor, from, to))
        painter.fillRect(QRect(band.left, 0, band.right - band.left, client.height()), guikit_snake::ToColor(band.color));
    if (!m_text.isEmpty()) {
        painter.save();
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        const QString shown = QFontMetrics(font()).elidedText(m_text, Qt::ElideRight, client.width());
        painter.drawText(client, Qt::AlignCenter, shown);
        painter.restore();
    }
}

void CEZSnakeCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Draw(painter);
}
