#pragma once
// CVeskGridWnd: the plot of the measured pan/tilt net of a calibration ("Grid"), painted
// double-buffered on white from PlotCalibrationGrid: blue dots and lines for the points
// taken, a red dot for the dome's last reported position.
//
// Threads: the GUI thread.

#include <QWidget>
#include <optional>
#include <vector>

#include "client/settings/settingsmodel.h"

class CVeskGridWnd : public QWidget {
public:
    explicit CVeskGridWnd(QWidget* owner = nullptr);

    // The 25 points of the calibration (count 25 from now on).
    void SetPoints(const std::vector<SFPoint>& panTilt);
    void SetPosition(float pan, float tilt);
    void SetMirrored(bool mirrored) { m_mirrored = mirrored; }

    // The plot as painted at the window's size (tests).
    QImage Render(QSize size) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<SFPoint> m_points;
    int m_count = 0;
    std::optional<SFPoint> m_current;
    bool m_mirrored = false;
};
