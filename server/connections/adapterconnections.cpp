#include "server/connections/adapterconnections.h"

#include "server/connections/hubframe.h"

CQV485QVDAConnection::CQV485QVDAConnection(int comNumber, int address485, IClock& clock)
    : CQVDAThread(comNumber, address485, clock)
{
}

CQV485QVDAConnection::~CQV485QVDAConnection()
{
    CQVDAThread::Stop(kThreadWaitForever);
}

std::string CQV485QVDAConnection::GetStatus()
{
    return CQVDAThread::GetStatus();
}

BOOL CQV485QVDAConnection::Stop(DWORD timeoutMs)
{
    return CQVDAThread::Stop(timeoutMs);
}

void CQV485QVDAConnection::Send(const BYTE* bytes, int length, int kindMask, int address, int replyKind,
                                int replyLength, std::string_view deviceName)
{
    QueueWrapped(bytes, length, kindMask, address, replyKind, replyLength, deviceName);
}

void CQV485QVDAConnection::SendHubCommand(int address, int protocol, const BYTE* bytes, int length, int kindMask,
                                          int replyKind, int replyLength, std::string_view deviceName)
{
    const auto packet = BuildHubPacket(address, protocol, bytes, length);
    if (!packet)
        return;
    QueueHubPacket(packet->data(), static_cast<int>(packet->size()), kindMask, address, replyKind, replyLength,
                   deviceName);
}

CDallmeierConnection::CDallmeierConnection(const CCamConfig& record, IClock& clock, std::uint16_t port)
    : CDallmeierThread(record, clock, port)
{
}

CDallmeierConnection::~CDallmeierConnection()
{
    CDallmeierThread::Stop(kThreadWaitForever);
}

std::string CDallmeierConnection::GetStatus()
{
    return CDallmeierThread::GetStatus();
}

BOOL CDallmeierConnection::Stop(DWORD timeoutMs)
{
    return CDallmeierThread::Stop(timeoutMs);
}

void CDallmeierConnection::Send(const BYTE* bytes, int length, int kindMask, int /*address*/, int replyKind,
                                int replyLength, std::string_view deviceName)
{
    Queue(bytes, length, kindMask, replyKind, replyLength, deviceName);
}
