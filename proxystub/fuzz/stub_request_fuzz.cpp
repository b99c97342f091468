// Requests from peers into every stub method, of qvrps's tables and of the configuration
// store's (mhcfg). Input: one byte picks the interface, one the method, the rest is the
// request buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "proxystub/fuzz/fuzzkit.h"
#include "configuration/proxystub/configps.h"
#include "configuration/proxystub/tests/configfakes.h"

using namespace qvrps_fuzzkit;

namespace stub_request_fuzz {

// A server-side channel: GetBuffer replaces the request with a reply buffer.
class ServerChannel final : public IRpcChannelBuffer {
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
        m_reply = m->Buffer;
        return S_OK;
    }
    STDMETHOD(SendReceive)(RPCOLEMESSAGE*, ULONG*) override { return E_NOTIMPL; }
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
    void* m_reply = nullptr;
};

}   // namespace stub_request_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const auto descs = QvrpsInterfaces();
    const auto configDescs = ConfigurationPSInterfaces();
    const std::size_t pick = data[0] % (descs.size() + configDescs.size());
    const InterfaceDesc* desc = pick < descs.size() ? descs[pick] : configDescs[pick - descs.size()];
    IUnknown* object = pick < descs.size()
                           ? MakeFake(desc)
                           : static_cast<IConfigElement*>(new cfgps_testing::FakeConfigObject(
                                 "served", std::make_shared<cfgps_testing::Log>()));
    IRpcStubBuffer* stub = nullptr;
    if (FAILED(CreateTableStub(*desc, object, &stub)))
        std::abort();
    std::vector<BYTE> request(data + 2, data + size);
    RPCOLEMESSAGE msg{};
    msg.iMethod = 3 + data[1] % (desc->methods.size() + 1);   // one past the end too
    msg.Buffer = request.empty() ? nullptr : request.data();
    msg.cbBuffer = ULONG(request.size());
    msg.dataRepresentation = kNdrLittleEndian;
    stub_request_fuzz::ServerChannel channel;
    stub->Invoke(&msg, &channel);
    std::free(channel.m_reply);
    stub->Release();
    object->Release();
    return 0;
}
