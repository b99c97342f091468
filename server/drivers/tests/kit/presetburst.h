#pragma once
// The operator's preset burst through the real server: one TCP write of "go to 4, store
// 5, go to 6" (three qvn2 "c" frames) from a client on loopback, to one camera.
//
// RunSerialPresetBurst(camType): the camera (RS-485 address 1) on a pseudo-terminal line
// with the real COM-port worker (ServerTestBed, PtySerialLine). The worker takes the
// go-to 4 and waits on its pacing (the line is busy with it) while the store and the
// go-to 6 arrive behind it; then the test lets the frames out one by one. Returns the
// frames that reached the line (hex) and the frames the three requests make one at a
// time (learnt from the same driver on a RecordingConnection), which must agree.
//
// PresetBurstFrames(): the three frames' qvn2 text, for the HTTP tests.

#include <string>
#include <vector>

struct PresetBurstResult {
    std::vector<std::string> onLine;     // what reached the camera, in order
    std::vector<std::string> expected;   // go to 4, store 5, go to 6, each as the driver frames it
};

std::string PresetBurstFrames(const std::string& cameraName);
PresetBurstResult RunSerialPresetBurst(int camType);
