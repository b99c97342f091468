/*
 * Polls the state of one remote host key on a thread of its own. Run alternates between two
 * phases: it calls Bind until the key is reached, then reads the state once per poll period until
 * a read fails, and binds again. The stop event serves as both the pause and the exit signal, and
 * RequestStop also cancels a remote call in progress. The latest state is stored under a lock,
 * with a separate flag telling whether the key is bound.
 */
#include "client/hostkeys/marnholtkeyreader.h"

#include <algorithm>
#include <cstring>

#include <QString>
#include <optional>

#include "client/clientresources.h"
#include "monikers/bindinfoholder.h"
#include "monikers/monikerids.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/callcancel.h"
#include "platform/com/moniker.h"
#include "platform/host/hostobjects.h"
#include "platform/ui/langid.h"
#include "platform/ui/resources.h"
#include "securityhelper/credentialblob.h"

namespace {

constexpr int kShortestPollMs = 50;
constexpr int kLongestPollMs = 60000;

// Strings of the client's table.
constexpr UINT IDS_KEY_CONNECT_FAILED = 150;
constexpr UINT IDS_ADMINISTRATOR = 141;

std::string HostKeyString(UINT id)
{
    // The static makes the strings go in once, even when several reader threads arrive here
    // together.
    static const bool added = AddResourceItems(ClientResources(), {
        MakeStringItem(IDS_KEY_CONNECT_FAILED, kLangEnglish, u"Unable to connect '%s' key"),
        MakeStringItem(IDS_ADMINISTRATOR, kLangEnglish, u"Administrator"),
    });
    (void)added;
    const std::optional<std::u16string> text = LoadResourceString(ClientResources(), id);
    return text ? Utf16ToUtf8(*text) : std::string();
}

// String 141 in any letter case (of the table's language) binds as the empty user.
bool IsAdministrator(const std::string& user)
{
    const std::string administrator = HostKeyString(IDS_ADMINISTRATOR);
    // A missing table string must not match an empty user name, hence the check for empty.
    return !administrator.empty() &&
           QString::fromStdString(user).compare(QString::fromStdString(administrator), Qt::CaseInsensitive) == 0;
}

void Wipe(std::u16string& text)
{
    // clear() alone would leave the characters in the buffer, so they are overwritten first.
    if (!text.empty())
        explicit_bzero(text.data(), text.size() * sizeof(char16_t));
    text.clear();
}

}  // namespace

std::string KeyConnectFailureText(const std::string& keyName)
{
    std::string text = HostKeyString(IDS_KEY_CONNECT_FAILED);
    const std::size_t at = text.find("%s");
    // The name is put in as plain text, not through a printf format, so a "%" in it does no harm.
    // "Gate" gives "Unable to connect 'Gate' key".
    if (at != std::string::npos)
        text.replace(at, 2, keyName);
    return text;
}

CMarnholtKeyReader::CMarnholtKeyReader(std::size_t index, SKeyReaderSettings settings, Notify notify)
    : m_index(index), m_settings(std::move(settings)), m_notify(std::move(notify))
{
    // A period of 0 becomes 50 ms, which keeps the loops from spinning; 100000 becomes 60000.
    m_settings.pollPeriodMs = std::clamp(m_settings.pollPeriodMs, kShortestPollMs, kLongestPollMs);
}

CMarnholtKeyReader::~CMarnholtKeyReader()
{
    // The thread reads the settings without a lock, so it must have ended before the password is
    // overwritten.
    Stop();
    if (!m_settings.password.empty())
        explicit_bzero(m_settings.password.data(), m_settings.password.size());
}

void CMarnholtKeyReader::Start()
{
    if (m_thread.joinable())
        return;
    // A stop left set from an earlier run would end the new thread at once.
    m_stop.Reset();
    m_thread = std::thread([this] { Run(); });
}

void CMarnholtKeyReader::RequestStop()
{
    // The event is set before the call is cancelled, so the thread finds it when the cancelled
    // call returns and does not begin another attempt. An id of 0 means there is no thread to
    // cancel.
    m_stop.Set();
    // A remote bind or read in progress ends at once instead of at the transport's deadline.
    if (const DWORD id = m_threadId.load())
        (void)CoCancelCall(id, 0);
}

void CMarnholtKeyReader::Stop()
{
    if (!m_thread.joinable())
        return;
    RequestStop();
    m_thread.join();
}

HRESULT CMarnholtKeyReader::Bind(const SKeyReaderSettings& settings, ComPtr<IHostKey>& key)
{
    key.Release();
    ComPtr<IUnknown> holder;
    HRESULT hr = CreateBindInfoHolder(nullptr, IID_IUnknown, reinterpret_cast<void**>(&holder));
    if (FAILED(hr))
        return hr;

    std::u16string user = IsAdministrator(settings.user) ? std::u16string() : Utf8ToUtf16(settings.user);
    std::u16string password = Utf8ToUtf16(settings.password);
    BYTE blob[kCredentialBlobSize];
    DWORD size = sizeof blob;
    // A name or password too long for the blob fails here rather than being cut.
    hr = BuildAuthenticationBlob(user.c_str(), password.c_str(), blob, &size);
    // Both copies are wiped before the result is looked at, so a failure leaves none behind.
    Wipe(user);
    Wipe(password);
    auto wipeBlob = [&blob] { explicit_bzero(blob, sizeof blob); };
    if (FAILED(hr)) {
        wipeBlob();
        return hr;
    }

    ComPtr<IAuthenticationInfo> auth;
    ComPtr<IBindProtocolInfo> protocols;
    ComPtr<IBindCtx> bindCtx;
    ComPtr<IMoniker> moniker;
    ComPtr<IMediaServerObject> server;
    const std::u16string local = Utf8ToUtf16(settings.localProtocol);
    const std::u16string remote = Utf8ToUtf16(settings.remoteProtocol);
    const std::u16string display = Utf8ToUtf16(settings.moniker);
    ULONG eaten = 0;
    // The chain stops at the first failure and hr keeps that step's code. The order matters: the
    // holder gets its credentials and protocols first, is then registered in the bind context, and
    // only then does BindToObject run with that context.
    if (FAILED(hr = holder.QueryInterface(&auth)) || FAILED(hr = auth->SetAuthenticationInfo(size, blob)) ||
        FAILED(hr = holder.QueryInterface(&protocols)) || FAILED(hr = protocols->put_LocalProtocol(local.c_str())) ||
        FAILED(hr = protocols->put_RemoteProtocol(remote.c_str())) || FAILED(hr = CreateBindCtx(0, &bindCtx)) ||
        FAILED(hr = MkParseDisplayName(bindCtx, display.c_str(), &eaten, &moniker)) ||
        FAILED(hr = bindCtx->RegisterObjectParam(const_cast<LPOLESTR>(kBindInfoHolderKey), holder)) ||
        FAILED(hr = moniker->BindToObject(bindCtx, nullptr, IIDOf<IMediaServerObject>(),
                                          reinterpret_cast<void**>(&server))) ||
        FAILED(hr = server->GetConfigInterface(IIDOf<IHostKey>(), reinterpret_cast<void**>(&key),
                                               static_cast<LONG>(size), blob))) {
        key.Release();
        wipeBlob();
        return hr;
    }
    wipeBlob();
    // A call that succeeds without giving an object counts as a failure, because Run uses the key
    // unchecked after success.
    return key ? S_OK : E_NOINTERFACE;
}

void CMarnholtKeyReader::Run()
{
    (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    (void)CoEnableCallCancellation(nullptr);
    // The id is published only after call cancellation is enabled on this thread, as RequestStop
    // may use it immediately.
    m_threadId = CoGetCallThreadId();
    ComPtr<IHostKey> key;
    while (!m_stop.IsSet()) {
        // A binding phase: one message at its first failure; a pause between attempts so a
        // wrong moniker or a dead server neither spins nor floods the host with binds.
        bool reported = false;
        while (!m_stop.IsSet() && FAILED(Bind(m_settings, key))) {
            if (!reported && m_notify)
                m_notify(KeyConnectFailureText(m_settings.name));
            reported = true;
            // Returns early, with true, when a stop is requested, so a long period does not delay
            // the shutdown.
            if (m_stop.Wait(m_settings.pollPeriodMs))
                break;
        }
        // A stop may arrive just as the bind succeeds; the key is then released below without ever
        // being marked as bound.
        if (m_stop.IsSet())
            break;
        m_bound = true;
        while (!m_stop.Wait(m_settings.pollPeriodMs)) {
            LONG state = 0;
            // A failed read leads back to binding, where a new failure is reported again.
            if (FAILED(key->GetState(&state)))
                break;
            // Taken only to store the value, so nobody waits on this lock during the remote call.
            std::lock_guard lock(m_lock);
            m_state = static_cast<int>(state);
        }
        // The last state stays in m_state; only this flag says that it is no longer current.
        m_bound = false;
        key.Release();
    }
    // The key must be let go before CoUninitialize closes COM on this thread.
    key.Release();
    m_threadId = 0;
    (void)CoDisableCallCancellation(nullptr);
    CoUninitialize();
}
