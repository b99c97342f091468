#pragma once
// An in-process channel for proxy/stub tests: SendReceive hands the request to a stub and
// returns its reply, as a transport would between two processes.
// Knobs: m_corrupt rewrites the request before the stub sees it; m_reply rewrites the
// reply before the proxy reads it; m_calls counts the calls that reached the stub.

#include <atomic>
#include <cstdlib>
#include <functional>

#include "platform/com/rpcproxy.h"

namespace qvrps_testing {

class LoopChannel final : public IRpcChannelBuffer {
public:
    explicit LoopChannel(IRpcStubBuffer* stub) : m_stub(stub) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IIDOf<IRpcChannelBuffer>())
            return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override { return --m_refs; }
    STDMETHOD(GetBuffer)(RPCOLEMESSAGE* m, REFIID) override
    {
        if (m->Buffer && m_inStub)
            std::free(m->Buffer);   // the stub's reply replaces the request
        m->Buffer = std::calloc(1, m->cbBuffer + 8);
        return m->Buffer ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHOD(SendReceive)(RPCOLEMESSAGE* m, ULONG* status) override
    {
        if (m_corrupt)
            m_corrupt(*m);
        ++m_calls;
        m_inStub = true;
        const HRESULT hr = m_stub->Invoke(m, this);
        m_inStub = false;
        if (FAILED(hr)) {
            FreeBuffer(m);
            if (status)
                *status = ULONG(hr);
            return hr;
        }
        if (m_reply)
            m_reply(*m);
        return S_OK;
    }
    STDMETHOD(FreeBuffer)(RPCOLEMESSAGE* m) override
    {
        std::free(m->Buffer);
        m->Buffer = nullptr;
        m->cbBuffer = 0;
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

    std::function<void(RPCOLEMESSAGE&)> m_corrupt;
    std::function<void(RPCOLEMESSAGE&)> m_reply;
    std::atomic<int> m_calls{0};

private:
    IRpcStubBuffer* m_stub;
    std::atomic<ULONG> m_refs{1};
    bool m_inStub = false;
};

}   // namespace qvrps_testing
