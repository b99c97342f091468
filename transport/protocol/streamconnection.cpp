/*
 * Turns a connected socket into a COM byte stream whose blocking calls can be interrupted. The
 * connector opens the socket and hands its own abort event to each stream it makes, so one Abort
 * reaches them all. Read and Write use non-blocking socket calls and sleep only in WaitFor, which
 * watches the close event, the abort event and the descriptor together. They have separate locks,
 * so one reader and one writer can work at the same time.
 */
#include "transport/protocol/streamconnection.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "trace/trace.h"
#include "platform/base/textconv.h"
#include "platform/sync/wait.h"
#include "connectionbar/barurl.h"
#include "transport/protocol/barconnect.h"

void CSocketStreamConnection::Init(UniqueSocket socket, std::shared_ptr<Event> abort, std::string pending)
{
    m_socket = std::move(socket);
    m_abort = std::move(abort);
    m_pending = std::move(pending);
    (void)SetNonBlocking(m_socket.Get(), true);
}

// Returns S_OK once the descriptor is ready. The descriptor is the last item, so its index is n -
// 1 whether or not there is an abort event: 2 with one, 1 without. A lower index means that one of
// the events was set.
HRESULT CSocketStreamConnection::WaitFor(short events)
{
    WaitItem items[3];
    std::size_t n = 0;
    items[n++] = WaitItem::ForEvent(m_closed);
    if (m_abort)
        items[n++] = WaitItem::ForEvent(*m_abort);
    items[n++] = WaitItem::ForFd(m_socket.Get(), events);
    // The time-out covers this wait alone; a Write that keeps making progress may take longer in
    // total.
    const int r = WaitAny(std::span<const WaitItem>(items, n), kStreamIoTimeoutMs);
    if (r == int(n) - 1)
        return S_OK;
    if (r == kWaitTimeout)
        return HRESULT_FROM_WIN32(WSAETIMEDOUT);
    if (r == kWaitFailed)
        return HRESULT_FROM_WIN32(WSAENOTSOCK);
    return HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED);
}

STDMETHODIMP CSocketStreamConnection::Read(BYTE* buffer, DWORD size, DWORD* read)
{
    if (read)
        *read = 0;
    if (!buffer || !read)
        return E_POINTER;
    if (size == 0)
        return E_INVALIDARG;   // a successful read always carries bytes
    std::lock_guard lock(m_readLock);
    // Tested after taking the lock, since the stream may have been closed while this call waited
    // for another reader. Pending bytes are not handed out after that either.
    if (m_closed.IsSet() || (m_abort && m_abort->IsSet()))
        return HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED);
    if (!m_pending.empty()) {
        // With 10 bytes pending and a size of 4, the caller gets 4 and 6 remain; the socket is not
        // touched until all are gone.
        const std::size_t n = std::min<std::size_t>(size, m_pending.size());
        std::memcpy(buffer, m_pending.data(), n);
        m_pending.erase(0, n);
        *read = DWORD(n);
        return S_OK;
    }
    for (;;) {
        const HRESULT hr = WaitFor(POLLIN);
        if (FAILED(hr))
            return hr;
        const ssize_t n = recv(m_socket.Get(), buffer, size, MSG_DONTWAIT);
        if (n > 0) {
            *read = DWORD(n);
            return S_OK;
        }
        if (n == 0)
            return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);   // end of stream: a failure, never 0 bytes
        // Readiness does not guarantee data, so an empty or interrupted recv goes back to waiting,
        // with a fresh time-out.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return HRESULT_FROM_WIN32(LastSocketError());
    }
}

STDMETHODIMP CSocketStreamConnection::Write(const BYTE* data, DWORD count, DWORD* written)
{
    if (written)
        *written = 0;
    if (!data && count)
        return E_POINTER;
    std::lock_guard lock(m_writeLock);
    DWORD done = 0;
    // A count of 0 skips the loop and succeeds, even on a closed stream.
    while (done < count) {
        if (m_closed.IsSet() || (m_abort && m_abort->IsSet()))
            return HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED);
        const ssize_t n = SendNoSignal(m_socket.Get(), data + done, count - done, MSG_DONTWAIT);
        if (n > 0) {
            done += DWORD(n);
            // Updated after each partial send, so a caller that gets a failure still knows how
            // many bytes the socket accepted.
            if (written)
                *written = done;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return HRESULT_FROM_WIN32(LastSocketError());
        const HRESULT hr = WaitFor(POLLOUT);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

STDMETHODIMP CSocketStreamConnection::Close()
{
    // Takes no lock, because a blocked Read or Write holds one and would keep Close waiting. The
    // event is set first, so it is already visible when the shutdown wakes a waiter.
    m_closed.Set();
    (void)shutdown(m_socket.Get(), SHUT_RDWR);
    return S_OK;
}

HRESULT CreateStreamConnection(UniqueSocket socket, std::shared_ptr<Event> abort, std::string pending,
                               ISocketStream** out)
{
    ComObject<CSocketStreamConnection>* object = nullptr;
    const HRESULT hr = CreateComObject(&object);
    if (FAILED(hr))
        return hr;
    object->Init(std::move(socket), std::move(abort), std::move(pending));
    *out = object;
    return S_OK;
}

STDMETHODIMP CSocketConnector::Connect(BSTR connectionBar, ISocketConnection** connection)
{
    if (!connection)
        return E_POINTER;
    *connection = nullptr;
    return com_detail::Guard([&]() -> HRESULT {
        if (m_abort->IsSet())
            return HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED);
        UniqueSocket socket;
        const HRESULT hr = OpenBarConnection(BstrView(connectionBar), m_abort.get(), socket);
        if (FAILED(hr)) {
            // The display form: a proxy password never reaches the trace.
            TRACE_MESSAGE("warning", "mhp: connecting to %s failed (0x%08X)\n",
                          Utf16ToUtf8(ConnectionBarDisplayForm<char16_t>(BstrView(connectionBar))).c_str(),
                          unsigned(hr));
            return hr;
        }
        ISocketStream* stream = nullptr;
        // The stream shares ownership of the abort event, which therefore stays valid after the
        // connector is released.
        const HRESULT created = CreateStreamConnection(std::move(socket), m_abort, {}, &stream);
        if (FAILED(created))
            return created;
        *connection = stream;
        return S_OK;
    });
}

// Affects a Connect in progress and the streams already made. Nothing in this class clears the
// event, and Connect refuses while it is set.
STDMETHODIMP CSocketConnector::Abort()
{
    m_abort->Set();
    return S_OK;
}
