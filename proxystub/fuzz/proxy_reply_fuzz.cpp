// Replies from peers into every proxy method, of qvrps's tables and of the configuration
// store's (mhcfg). Input: one byte picks the interface, one the method, the rest is the reply
// buffer the channel hands back.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "proxystub/fuzz/fuzzkit.h"
#include "configuration/proxystub/configps.h"
#include "configuration/proxystub/tests/configfuzzargs.h"

using namespace qvrps_fuzzkit;

namespace proxy_reply_fuzz {

class ReplyChannel final : public IRpcChannelBuffer {
public:
    STDMETHOD(QueryInterface)(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetBuffer)(RPCOLEMESSAGE* m, REFIID) override
    {
        m->Buffer = std::calloc(1, m->cbBuffer + 8);
        return S_OK;
    }
    STDMETHOD(SendReceive)(RPCOLEMESSAGE* m, ULONG*) override
    {
        std::free(m->Buffer);
        m->Buffer = std::malloc(m_size + 1);
        if (m_size)
            std::memcpy(m->Buffer, m_data, m_size);
        m->cbBuffer = ULONG(m_size);
        return S_OK;
    }
    STDMETHOD(FreeBuffer)(RPCOLEMESSAGE* m) override
    {
        std::free(m->Buffer);
        m->Buffer = nullptr;
        return S_OK;
    }
    STDMETHOD(GetDestCtx)(DWORD* c, void** p) override
    {
        *c = 2;
        if (p)
            *p = nullptr;
        return S_OK;
    }
    STDMETHOD(IsConnected)() override { return S_OK; }
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

class Outer final : public IUnknown {
public:
    STDMETHOD(QueryInterface)(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
};

// Object references in replies name classes: look them up in a private, empty registry.
struct PrivateRegistry {
    std::string dir;
    PrivateRegistry()
    {
        char templ[] = "/tmp/qvrps_fuzz_XXXXXX";
        if (!mkdtemp(templ))
            std::abort();
        dir = templ;
        setenv("QV_REGISTRY_DIR", dir.c_str(), 1);
    }
    ~PrivateRegistry()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

}   // namespace proxy_reply_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static proxy_reply_fuzz::PrivateRegistry registry;
    if (size < 2)
        return 0;
    const auto descs = QvrpsInterfaces();
    const auto configDescs = ConfigurationPSInterfaces();
    const std::size_t pick = data[0] % (descs.size() + configDescs.size());
    const InterfaceDesc* desc = pick < descs.size() ? descs[pick] : configDescs[pick - descs.size()];
    const ULONG method = data[1] % desc->methods.size();
    proxy_reply_fuzz::Outer outer;
    IRpcProxyBuffer* proxy = nullptr;
    void* itf = nullptr;
    if (FAILED(CreateTableProxy(*desc, &outer, &proxy, &itf)))
        std::abort();
    proxy_reply_fuzz::ReplyChannel channel;
    channel.m_data = data + 2;
    channel.m_size = size - 2;
    proxy->Connect(&channel);
    if (pick < descs.size()) {
        ProxyArgs args(*desc, method);
        desc->methods[method].stub(itf, args.a.data());   // the typed proxy method
        args.FreeOuts();
    } else {
        // The table's thunk calls the typed proxy method (a remote form's server half calls
        // the proxy's method in turn).
        cfgps_testing::ConfigProxyArgs args(*desc, method, std::make_shared<cfgps_testing::Log>());
        desc->methods[method].stub(itf, args.a.data());
    }
    proxy->Disconnect();
    proxy->Release();
    return 0;
}
