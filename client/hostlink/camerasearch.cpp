/*
 * Finds host objects through the server search engine and appends them to the caller's list. The
 * user name and password become a credential blob, the engine's modal wizard takes that blob, and
 * the servers it yields are then walked one by one, each object below them giving a display text
 * and a moniker text. Each failure return lies before that walk, so a failed search leaves the
 * list untouched, while the walk itself passes over what it cannot read.
 */
#include "client/hostlink/camerasearch.h"

#include <algorithm>
#include <cstring>

#include <QString>
#include <optional>

#include "client/hostlink/hostlinkresources.h"
#include "platform/base/textconv.h"
#include "platform/ui/resources.h"
#include "platform/com/activation.h"
#include "platform/com/comptr.h"
#include "platform/com/moniker.h"
#include "platform/com/taskmem.h"
#include "securityhelper/isecurityhelper.h"
#include "serversearch/engine/searchengine.h"

using NSServerSearch::CLSID_ServerHostSearchEngine;
using NSServerSearch::IServerHostSearchEngine;

namespace {

// A name from the engine, freed after reading; empty on failure.
bool EngineName(IServerHostSearchEngine* engine, IMoniker* moniker, UINT level, std::string& out)
{
    // The output is written only on success, so the fresh strings the callers pass stay empty on
    // failure. A null name behind a success code counts as a failure too.
    LPOLESTR name = nullptr;
    if (FAILED(engine->GetObjectName(moniker, level, &name)) || name == nullptr)
        return false;
    out = Utf16ToUtf8(name);
    CoTaskMemFree(name);
    return true;
}

// The moniker text alone decides what a duplicate is: an object found again under a new name keeps
// its old text and its place in the list.
void AddFoundCamera(std::vector<SFoundCamera>& list, SFoundCamera camera)
{
    if (std::none_of(list.begin(), list.end(), [&](const SFoundCamera& c) { return c.mk == camera.mk; }))
        list.push_back(std::move(camera));
}

}   // namespace

// Built at the first call and kept until the process ends. Callers get the list itself, not a
// copy, and no lock guards it.
std::vector<SFoundCamera>& FoundCameras()
{
    static std::vector<SFoundCamera> list;
    return list;
}

std::u16string SearchUserName(const std::u16string& user)
{
    // String 141 of the table, in the table's language, whatever the letter case.
    const std::optional<std::u16string> administrator = LoadResourceString(HostLinkResources(), IDS_HL_ADMINISTRATOR);
    // Without the string no name is special and the user passes as typed. The whole name must
    // match: with "Administrator" in the table, "ADMINistrator" gives the empty name but
    // "Administrator2" stays.
    if (administrator && !administrator->empty() &&
        QString::fromStdU16String(user).compare(QString::fromStdU16String(*administrator), Qt::CaseInsensitive) == 0)
        return {};
    return user;
}

HRESULT SearchHostCameras(const std::u16string& user, const std::u16string& password, QWidget* parent,
                          std::vector<SFoundCamera>& list)
{
    return SearchHostObjects(user, password, parent, kSearchServerKinds, kSearchCameraKind, list);
}

HRESULT SearchHostObjects(const std::u16string& user, const std::u16string& password, QWidget* parent,
                          unsigned serverKinds, unsigned objectKind, std::vector<SFoundCamera>& list)
{
    ComPtr<ISecurityHelper> security;
    HRESULT hr = CoCreateInstance(CLSID_SecurityHelper, nullptr, CLSCTX_INPROC_SERVER, IID_ISecurityHelper,
                                  reinterpret_cast<void**>(security.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    const std::u16string name = SearchUserName(user);
    ULONG size = 0;
    BYTE* blob = nullptr;
    hr = security->PrepareAuthenticationInfo(name.c_str(), password.c_str(), &size, &blob);
    if (FAILED(hr))
        return hr;
    // Wipes and frees the blob on every return below, a cancelled wizard included. The volatile
    // pointer keeps the compiler from dropping writes to memory that is about to be freed.
    struct BlobGuard {
        BYTE* p;
        ULONG n;
        ~BlobGuard()
        {
            if (p) {
                volatile BYTE* v = p;
                for (ULONG i = 0; i < n; ++i)
                    v[i] = 0;
                CoTaskMemFree(p);
            }
        }
    } guard{blob, size};

    ComPtr<IServerHostSearchEngine> engine;
    hr = CoCreateInstance(CLSID_ServerHostSearchEngine, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                          IIDOf<IServerHostSearchEngine>(), reinterpret_cast<void**>(engine.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    hr = engine->ShowModalWizard(serverKinds, parent, blob, size);
    // Any success code but S_OK comes back as S_FALSE, so a caller that tests only FAILED would
    // take a cancelled wizard for a finished search.
    if (hr != S_OK)
        return FAILED(hr) ? hr : S_FALSE;

    ComPtr<IEnumMoniker> servers;
    hr = engine->GetObjectMonikerEnumerator(serverKinds, nullptr, 0, servers.GetAddressOf());
    if (FAILED(hr) || !servers)
        return FAILED(hr) ? hr : E_FAIL;
    // One bind context serves all the display names. It is made before the walk so that its
    // failure cannot leave the list half filled.
    ComPtr<IBindCtx> bind;
    hr = CreateBindCtx(0, bind.GetAddressOf());
    if (FAILED(hr))
        return hr;
    for (;;) {
        ComPtr<IMoniker> server;
        ULONG fetched = 0;
        if (servers->Next(1, server.GetAddressOf(), &fetched) != S_OK || fetched != 1 || !server)
            break;
        std::string serverName;
        ComPtr<IEnumMoniker> cameras;
        // A server that cannot be read is skipped.
        if (!EngineName(engine.Get(), server.Get(), 0, serverName) ||
            FAILED(engine->GetObjectMonikerEnumerator(objectKind, server.Get(), 2, cameras.GetAddressOf())) ||
            !cameras)
            continue;
        for (;;) {
            ComPtr<IMoniker> camera;
            ULONG got = 0;
            if (cameras->Next(1, camera.GetAddressOf(), &got) != S_OK || got != 1 || !camera)
                break;
            LPOLESTR display = nullptr;
            std::string level0;
            std::string level1;
            // A camera that cannot be read is skipped.
            if (FAILED(camera->GetDisplayName(bind.Get(), nullptr, &display)) || display == nullptr)
                continue;
            const std::string mk = Utf16ToUtf8(display);
            CoTaskMemFree(display);
            if (!EngineName(engine.Get(), camera.Get(), 0, level0) || !EngineName(engine.Get(), camera.Get(), 1, level1))
                continue;
            AddFoundCamera(list, SFoundCamera{level0 + "@" + level1 + "." + serverName, mk});
        }
    }
    return S_OK;
}
