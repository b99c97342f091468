/*
 * Both constructors just pass their arguments to the worker base, and the Dallmeier Send queues
 * without the address.
 */
#include "server/connections/adapterconnections.h"

// address485 goes where the COM port hub connection passes its baud rate.
CQV485QVDAConnection::CQV485QVDAConnection(int comNumber, int address485, IClock& clock)
    : HubWorkerConnection(comNumber, address485, clock)
{
}

CDallmeierConnection::CDallmeierConnection(const CCamConfig& record, IClock& clock, std::uint16_t port)
    : WorkerConnection(record, clock, port)
{
}

void CDallmeierConnection::Send(const BYTE* bytes, int length, int kindMask, int /*address*/, int replyKind,
                                int replyLength, std::string_view deviceName)
{
    Queue(bytes, length, kindMask, replyKind, replyLength, deviceName);
}
