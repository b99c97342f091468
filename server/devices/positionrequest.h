#pragma once
// What a driver needs from the rest of the server besides its connection: the client
// that asked for a position report, the place such reports go, and the host sensor that
// the power bit may switch.

#include <string>

// One `rcvesk` request: the tag echoed in the report and the client connection that asked.
// Passed by value; a driver keeps a copy until the camera answers.
struct CPositionRequest {
    std::string tag;
    std::string clientAddress;   // dotted IPv4
    int clientPort = 0;

    bool operator==(const CPositionRequest&) const = default;
};

// Implemented by the qvn2 listener: sends the `rc` report to the one client whose address
// and port match the request, and nothing when that client has gone. Called from driver
// threads and the reply thread; it must not block on a peer.
class IPositionSink {
public:
    virtual void SendPosition(const CPositionRequest& request, float pan, float tilt, float zoom,
                              int status) = 0;

protected:
    ~IPositionSink() = default;
};

// Implemented by the host-sensor worker: queues one switch of a host sensor (state 1 on,
// 0 off). Must return at once.
class ISensorSink {
public:
    virtual void SetSensor(int sensor, int state) = 0;

protected:
    ~ISensorSink() = default;
};
