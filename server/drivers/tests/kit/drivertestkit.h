#pragma once
// The driver test kit: one include for a driver's tests.
//
// Piece                 Header                  Knobs (each header lists them in full)
// ---------------------------------------------------------------------------------------
// RecordingConnection   recordingconnection.h   SetStatus; SetSendHook (answer or count as
//                                               frames are queued). Records Send and
//                                               SendHubCommand in one ordered list.
// FakeHttpConnection    fakehttpconnection.h    host/user/password; SetStatus; SetCallHook.
//                                               Records Get, Request, Post and Send.
// DriverHarness         driverharness.h         clock (ManualClock), Record(type, conn),
//                                               SetTweak, Make/MakeOnHttp/MakeWith,
//                                               reports (position sink; HoldNextReport),
//                                               sensors. DeliverReply feeds OnReply from an
//                                               exact-size buffer under the device lock.
// ServerTestBed         servertestbed.h         the real server (device list, reply thread, qvn2
//   Qvn2TestClient                              listener on loopback) and a qvn2 client; link
//                                               ptz_driver_testbed.
// SerialServerTest      e2eharness.h            end-to-end fixtures on ServerTestBed: a pty
//   HttpServerTest                              line or a loopback HTTP camera; camera
//   Serial/HttpCameraRecord                     records (ptz_driver_testbed).
// RunSerialPresetBurst  presetburst.h           "go to 4, store 5, go to 6" in one client
//   PresetBurstFrames                           write through the real server to a camera
//                                               on a busy pty line (ptz_driver_testbed).
// BytesAre, FramesAre   hexcompare.h            expected frames as hex text in any case and
//                                               spacing; failures show the first difference.
// PtySerialLine         serialline.h            COM number; Clock and AllowNextFrame (the
//                                               worker's 100 ms pacing); StartConverter,
//                                               StartHub, WaitConnected; ReadHex, WriteHex
//                                               on the camera's end of a pseudo-terminal.
//
// Time in drivers comes only from the harness's (or the line's) ManualClock: a test
// advances it to run re-sends, renewals, queries and the sweep's automatic stop.
// The real queue with its replacement rule: a CRS485CommConnection that is made but never
// started keeps every request it is given (PeekQueue), so MakeWith<Driver>(record, &queue)
// shows which frames a newer one replaced.

#include "server/drivers/tests/kit/driverharness.h"
#include "server/drivers/tests/kit/fakehttpconnection.h"
#include "server/drivers/tests/kit/hexcompare.h"
#include "server/drivers/tests/kit/recordingconnection.h"
#include "server/drivers/tests/kit/serialline.h"
#include "testsupport/waitfor.h"
