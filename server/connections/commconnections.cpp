#include "server/connections/commconnections.h"

#include "server/connections/hubframe.h"

CQV485CommConnection::CQV485CommConnection(int comNumber, IClock& clock)
    : CCommThread(comNumber, kHubBaudRate, clock)
{
}

CQV485CommConnection::~CQV485CommConnection()
{
    CCommThread::Stop(kThreadWaitForever);
}

std::string CQV485CommConnection::GetStatus()
{
    return CCommThread::GetStatus();
}

BOOL CQV485CommConnection::Stop(DWORD timeoutMs)
{
    return CCommThread::Stop(timeoutMs);
}

void CQV485CommConnection::Send(const BYTE* bytes, int length, int kindMask, int address, int replyKind,
                                int replyLength, std::string_view deviceName)
{
    QueueWrapped(bytes, length, kindMask, address, replyKind, replyLength, deviceName);
}

void CQV485CommConnection::SendHubCommand(int address, int protocol, const BYTE* bytes, int length, int kindMask,
                                          int replyKind, int replyLength, std::string_view deviceName)
{
    const auto packet = BuildHubPacket(address, protocol, bytes, length);
    if (!packet)
        return;
    QueueHubPacket(packet->data(), static_cast<int>(packet->size()), kindMask, address, replyKind, replyLength,
                   deviceName);
}

CRS485CommConnection::CRS485CommConnection(int comNumber, int baudRate, IClock& clock)
    : CCommThread(comNumber, baudRate, clock)
{
}

CRS485CommConnection::~CRS485CommConnection()
{
    CCommThread::Stop(kThreadWaitForever);
}

std::string CRS485CommConnection::GetStatus()
{
    return CCommThread::GetStatus();
}

BOOL CRS485CommConnection::Stop(DWORD timeoutMs)
{
    return CCommThread::Stop(timeoutMs);
}

void CRS485CommConnection::Send(const BYTE* bytes, int length, int kindMask, int address, int replyKind,
                                int replyLength, std::string_view deviceName)
{
    QueueRaw(bytes, length, kindMask, address, replyKind, replyLength, deviceName);
}
