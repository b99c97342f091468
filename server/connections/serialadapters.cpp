/*
 * Carries serial bytes to devices that accept them inside a URL. Send turns the bytes into hex,
 * has the derived class's FormatUrl build the URL for its kind of device, and queues that as a GET
 * on the inherited HTTP worker. Status, stopping and waiting are passed straight to that worker.
 */
#include "server/connections/serialadapters.h"

// Writes two digits per byte, high half first, with no separator: the bytes FF 01 0A become
// "FF010A". Null or a length of 0 or less gives an empty string.
std::string HexUpper(const BYTE* bytes, int length)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    if (bytes == nullptr || length <= 0)
        return out;
    out.reserve(static_cast<std::size_t>(length) * 2);
    for (int i = 0; i < length; ++i) {
        // BYTE is unsigned, so the shift gives 0 to 15 and stays within the table.
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    return out;
}

SerialHttpAdapter::SerialHttpAdapter(std::string host, std::string user, std::string password, int serialPort,
                                     int address485)
    : CHTTPThread(std::move(user), std::move(password)),
      m_host(std::move(host)),
      m_serialPort(serialPort),
      m_address485(address485)
{
    // Uses m_host because the host parameter has already been moved from.
    SetQueueLabel("HTTP serial server " + m_host);
}

SerialHttpAdapter::~SerialHttpAdapter()
{
    // The qualified name runs the HTTP worker's Stop itself, not an override, and the wait lets
    // the thread end before this class's members are destroyed.
    CHTTPThread::Stop(kThreadWaitForever);
}

std::string SerialHttpAdapter::GetStatus()
{
    // Qualified because the plain name would call this same method again; Stop and WaitIdle below
    // do it for the same reason.
    return CHTTPThread::GetStatus();
}

BOOL SerialHttpAdapter::Stop(DWORD timeoutMs)
{
    return CHTTPThread::Stop(timeoutMs);
}

BOOL SerialHttpAdapter::WaitIdle(DWORD timeoutMs)
{
    return CHTTPThread::WaitIdle(timeoutMs);
}

void SerialHttpAdapter::Send(const BYTE* bytes, int length, int kindMask, int /*address*/, int replyKind,
                             int replyLength, std::string_view deviceName)
{
    if (bytes == nullptr || length <= 0)
        return;
    // Both must be set: without a kind nobody takes the answer, and with length 0 there is nothing
    // to read, so the URL then asks for none.
    const bool wantsAnswer = replyKind != 0 && replyLength != 0;
    // The URL is built on the caller's thread, so the worker receives it finished and needs
    // neither the bytes nor FormatUrl later.
    QueueGet(FormatUrl(HexUpper(bytes, length), wantsAnswer, replyLength), kindMask, replyKind, replyLength,
             deviceName, DelayMs());
}

CRS485AxisHTTPConnection::CRS485AxisHTTPConnection(std::string host, std::string user, std::string password,
                                                   int serialPort, int address485)
    : SerialHttpAdapter(std::move(host), std::move(user), std::move(password), serialPort, address485)
{
}

std::string CRS485AxisHTTPConnection::FormatUrl(const std::string& hex, bool wantsAnswer, int replyLength) const
{
    // The bytes FF 01 for port 1 end the URL in "port=1&write=FF01"; if 7 bytes are wanted back,
    // "&timeout=100&read=7" follows.
    std::string url = "http://" + m_host + "/axis-cgi/com/serial.cgi?port=" + std::to_string(m_serialPort) +
                      "&write=" + hex;
    if (wantsAnswer)
        url += "&timeout=100&read=" + std::to_string(replyLength);
    return url;
}

CRS485QVIPHTTPConnection::CRS485QVIPHTTPConnection(std::string host, std::string user, std::string password,
                                                   int serialPort, int address485)
    : SerialHttpAdapter(std::move(host), std::move(user), std::move(password), serialPort, address485)
{
}

std::string CRS485QVIPHTTPConnection::FormatUrl(const std::string& hex, bool wantsAnswer, int replyLength) const
{
    std::string url = "http://" + m_host + "/com/serial?port=" + std::to_string(m_serialPort) + "&write=" + hex;
    // The timeout is sent only together with a read, and is 200 here: 7 wanted bytes add
    // "&timeout=200&read=7".
    if (wantsAnswer)
        url += "&timeout=200&read=" + std::to_string(replyLength);
    return url;
}

CRS485QVHIPHTTPConnection::CRS485QVHIPHTTPConnection(std::string host, std::string user, std::string password,
                                                     int serialPort, int address485)
    : SerialHttpAdapter(std::move(host), std::move(user), std::move(password), serialPort, address485)
{
}

std::string CRS485QVHIPHTTPConnection::FormatUrl(const std::string& hex, bool wantsAnswer, int replyLength) const
{
    std::string url = "http://" + m_host + "/SetPTZ.cgi?Write=" + hex;
    // This form carries no serial port number and sends its timeout in both cases: 7 wanted bytes
    // add "&read=7&Timeout=100", none add just "&Timeout=100".
    url += wantsAnswer ? "&read=" + std::to_string(replyLength) + "&Timeout=100" : std::string("&Timeout=100");
    return url;
}
