#pragma once
// The value a client meant when it sent a position as decimal text ("0.7", "2.3") that the
// server keeps as a float. A float holds the nearest binary fraction, a little above or
// below the decimal: 0.7f is 0.699999988, and 0.7f × 10 in double is 6.99999988, which a
// truncation turns into 6. Drivers that truncate angles and zoom factors into the camera's
// whole units (as the cameras count) truncate what the client meant instead:
//
//   MeantValue(0.7f)            0.7 (the shortest decimal that reads back as the float)
//   ScaleMeant(0.7f, 10.0)      7.0, so a truncation gives 7 tenths
//   ScaleMeant(359.99f, 10.0)   3599.9, which still truncates to 3599
//   SnapWhole(x)                x, or the whole number it lies within rounding noise of
//                               (a billionth of its size), for results of further
//                               arithmetic on a meant value (a zoom curve's units)
//
// Non-finite values pass through unchanged; callers refuse them as before.

[[nodiscard]] double MeantValue(float value);
[[nodiscard]] double SnapWhole(double value);
[[nodiscard]] double ScaleMeant(float value, double scale);
