#pragma once
// What both Samsung network-camera drivers share: the speed step, the reply kinds and
// the centring arithmetic on a position answer.

#include "server/drivers/samsungip/samsungipreply.h"

inline constexpr int kSamsungIPPositionReply = 6;
inline constexpr int kSamsungIPCapabilityReply = 17;

// The client's 0..100 as the camera's speed step 1..6: 1 while 6 x v is below 200, else
// 6 x v / 100 truncated (33 gives 1, 34 gives 2, 100 gives 6). Values outside 0..100
// count as the nearest end.
int SamsungIPSpeedStep(int speed);

// Where a centring sends the camera, from the point (-100..100 each way from the
// picture's centre) and the position answer: pan brought into 0..360, tilt held to
// 0..90, each rounded to single precision; zoom the larger of 1 and the answer's. The
// offsets divide by that zoom too, so a zoom of 0 (or below 1) in the answer counts as 1.
struct SamsungIPTarget {
    float pan = 0;
    float tilt = 0;
    float zoom = 1;
};
SamsungIPTarget SamsungIPCentre(int centerX, int centerY, const SamsungIPPosition& position);

// The report's integer field: the zoom truncated, held to the int range.
int SamsungIPZoomStatus(double zoom);
