#pragma once
// The end-to-end harness of the driver tests: the real server (ServerTestBed) with one
// family's cameras, so a family's end-to-end test states only its camera records and the
// frames or requests it expects.
//
// Records:
//   SerialCameraRecord(type, com, name, address)   an RS-485 converter camera (connection
//                                                  type 6, 9600 baud) on COM `com`.
//   HttpCameraRecord(type, name, hostPort, user, password)   an IP camera (type 2).
//
// SerialServerTest: a fixture with a pseudo-terminal line on COM 5 (`line`, the test
// plays the dome on its other end) and the server (`server`). Start(records) builds the
// devices, starts the threads and waits until the line is open; NextDomeFrame(count)
// moves the server's clock on in pacing steps until the worker has written `count` bytes;
// AllowNextFrame() moves it on by one pacing step.
//
// HttpServerTest: a fixture with a loopback HTTP camera (`camera`, its knobs in httpcam.h)
// and the server. Start(records) builds and starts; CameraTargets() lists the targets of
// the requests the camera accepted (authorized), oldest first.
//
// Each fixture's members are destroyed server first (listener, reply thread, device list
// in the main dialog's order), then the peer.

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/config/camconfig.h"
#include "server/drivers/tests/kit/serialline.h"
#include "server/drivers/tests/kit/servertestbed.h"
#include "tools/httpcam/httpcam.h"

CCamConfig SerialCameraRecord(int camType, int comNumber, const std::string& name = "Dome", int address = 1);
CCamConfig HttpCameraRecord(int camType, const std::string& name, const std::string& hostPort,
                            const std::string& user, const std::string& password);

class SerialServerTest : public ::testing::Test {
protected:
    // Fails the test (and returns false) when a part did not start or the line did not open.
    bool Start(const std::vector<CCamConfig>& records);
    bool Start(int camType) { return Start({SerialCameraRecord(camType, line.ComNumber())}); }
    std::string NextDomeFrame(std::size_t count);
    // Lets the worker's pacing pass once on the server's clock: one frame may go out.
    void AllowNextFrame() { server.clock.Advance(kCommPacingMs); }

    PtySerialLine line{5};
    ServerTestBed server;
};

class HttpServerTest : public ::testing::Test {
protected:
    bool Start(const std::vector<CCamConfig>& records) { return server.Start(records); }
    std::vector<std::string> CameraTargets() const;

    HttpCamResponder camera;
    ServerTestBed server;
};
