/*
 * Writes the port mapping that leads a COM number to the pseudo-terminal, then runs at most one
 * connection worker of its own on that port. The worker opens one end while ReadHex and WriteHex
 * work the other. Starting another worker, or destroying the line, first stops the current one.
 */
#include "server/drivers/tests/kit/serialline.h"

#include <gtest/gtest.h>

#include "platform/base/ini.h"
#include "platform/base/paths.h"
#include "platform/serial/comports.h"
#include "testsupport/waitfor.h"

// Members are built in the order the class declares them: the folder before the environment
// variable that names it, and the pty before the body asks for its path.
PtySerialLine::PtySerialLine(int comNumber) : m_env("QV_COMMON_APPDATA", m_dir.Path()), m_comNumber(comNumber)
{
    MapPort(m_comNumber, m_pty.SlavePath());
}

void PtySerialLine::MapPort(int comNumber, const std::string& devicePath)
{
    // The folder has to exist before the ini file can be written into it.
    EXPECT_TRUE(EnsureFolder(VeyraDataFolder()));
    EXPECT_TRUE(WritePrivateProfileString("Ports", ComPortName(comNumber), devicePath, SerialPortsIniPath()));
}

PtySerialLine::~PtySerialLine()
{
    // Waits without a limit, because the pty and the clock the worker uses are destroyed after
    // this body.
    if (m_connection)
        m_connection->Stop(kWaitForever);
    m_connection.reset();
}

CRS485CommConnection& PtySerialLine::StartConverter(int baudRate)
{
    // One worker at a time: two would fight over the port.
    if (m_connection)
        m_connection->Stop(kWaitForever);
    m_connection.reset();
    auto connection = std::make_unique<CRS485CommConnection>(m_comNumber, baudRate, m_clock);
    EXPECT_TRUE(connection->Start());
    // Moving the pointer does not move the object, so this reference stays good until the next
    // StartConverter or StartHub, or the end of the line.
    CRS485CommConnection& result = *connection;
    m_connection = std::move(connection);
    return result;
}

CQV485CommConnection& PtySerialLine::StartHub()
{
    // One worker at a time: two would fight over the port.
    if (m_connection)
        m_connection->Stop(kWaitForever);
    m_connection.reset();
    auto connection = std::make_unique<CQV485CommConnection>(m_comNumber, m_clock);
    EXPECT_TRUE(connection->Start());
    CQV485CommConnection& result = *connection;
    m_connection = std::move(connection);
    return result;
}

bool PtySerialLine::WaitConnected(CConnection& connection, int timeoutMs)
{
    return WaitFor([&] { return connection.GetStatus() == "Connected"; }, timeoutMs);
}

std::string PtySerialLine::ReadHex(std::size_t count, int timeoutMs)
{
    return ToHex(m_pty.ReadExactly(count, timeoutMs));
}

bool PtySerialLine::WriteHex(std::string_view hex)
{
    // Text that is not hex fails the test, and nothing is written to the line.
    const auto bytes = TryFromHex(hex);
    if (!bytes) {
        ADD_FAILURE() << "not hex text: \"" << hex << "\"";
        return false;
    }
    return m_pty.WriteAll(*bytes);
}
