#pragma once
// PtySerialLine: a serial line for end-to-end driver tests. It gives the test a data
// folder of its own (QV_COMMON_APPDATA, so SerialPorts.ini there maps COM<n> to the slave
// end of a pseudo-terminal) and plays the camera on the master end, where the bytes the
// real COM-port worker writes can be read.
//
// Knobs:
//   constructor (comNumber)     the COM port number mapped to the pty (default 3).
//   Clock()                     the manual clock to give the connection or device list.
//                               The worker sends requests at least kCommPacingMs (100 ms)
//                               apart on it: advance it (AllowNextFrame) before each frame
//                               a test waits for; the frame goes out only then.
//   StartConverter(baud)        a real RS-485 converter connection (connection type 6) on
//                               the port, started and owned by the line.
//   StartHub()                  a real hub connection (type 0), likewise.
//   WaitConnected(connection)   until its status is "Connected"; requests queued before
//                               then are dropped by the worker when it opens the port.
//   ReadHex(count, timeoutMs)   the next bytes on the wire as hex text (fewer when fewer
//                               came in time). Read each frame before the next one is
//                               sent: the worker purges the line before every write.
//   WriteHex(hex)               the camera's answer, written to the worker.
//   MapPort(com, path)          maps a further COM port in the same data folder, for a
//                               peer of the test's own (the hub simulator).
//
// Construct it before any thread of the code under test starts (it sets an environment
// variable) and destroy it after them; a device list built on the mapped port must go
// before the line.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/clock.h"
#include "server/connections/commconnections.h"
#include "testsupport/ptypair.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

class PtySerialLine {
public:
    explicit PtySerialLine(int comNumber = 3);
    ~PtySerialLine();
    PtySerialLine(const PtySerialLine&) = delete;
    PtySerialLine& operator=(const PtySerialLine&) = delete;

    int ComNumber() const { return m_comNumber; }
    ManualClock& Clock() { return m_clock; }
    PtyPair& Peer() { return m_pty; }
    const std::string& DataFolder() const { return m_dir.Path(); }

    CRS485CommConnection& StartConverter(int baudRate = 9600);
    CQV485CommConnection& StartHub();
    bool WaitConnected(CConnection& connection, int timeoutMs = 5000);
    void MapPort(int comNumber, const std::string& devicePath);

    void AllowNextFrame() { m_clock.Advance(kCommPacingMs); }
    std::string ReadHex(std::size_t count, int timeoutMs = 2000);
    bool WriteHex(std::string_view hex);

private:
    TempDir m_dir;
    ScopedEnv m_env;
    PtyPair m_pty;
    ManualClock m_clock;
    const int m_comNumber;
    std::unique_ptr<CConnection> m_connection;   // stopped before the pty goes
};
