#pragma once
// The test class the transport tests serve between processes, its interface with a
// table-driven proxy and stub, and their registration in the current registry.
//
// Knobs of CTransportTestObject: Rendezvous waits (up to ms) until a second call is inside
// at the same time; Stall sleeps up to ms or until the process ends; Throw throws.

#include <atomic>
#include <string>

#include "platform/com/comobject.h"
#include "platform/com/psframework.h"

struct ITransportTest : IUnknown {
    STDMETHOD(Add)(LONG a, LONG b, LONG* sum) = 0;
    STDMETHOD(Reverse)(LONG cb, BYTE* data, LONG* cbOut, BYTE** out) = 0;
    // *together: 1 when another call was inside at the same time.
    STDMETHOD(Rendezvous)(LONG ms, LONG* together) = 0;
    STDMETHOD(Throw)() = 0;
    STDMETHOD(Stall)(LONG ms) = 0;
    // Calls other->Add(a, 1) and returns its sum: an interface passed in, called back.
    STDMETHOD(CallBack)(ITransportTest* other, LONG a, LONG* sum) = 0;
    // A new object of this process, handed out.
    STDMETHOD(MakeObject)(ITransportTest** object) = 0;
};
PTZ_DECLARE_IID(ITransportTest, "{3C7E1F20-5A4B-4D6C-8E9F-0A1B2C3D4E5F}");

inline constexpr CLSID CLSID_TransportTest = MakeGuid("{3C7E1F21-5A4B-4D6C-8E9F-0A1B2C3D4E5F}");
inline constexpr CLSID CLSID_TransportTestDenied = MakeGuid("{3C7E1F22-5A4B-4D6C-8E9F-0A1B2C3D4E5F}");
inline constexpr CLSID CLSID_TransportTestPS = MakeGuid("{3C7E1F23-5A4B-4D6C-8E9F-0A1B2C3D4E5F}");
inline constexpr CLSID CLSID_TransportTestUnregistered = MakeGuid("{3C7E1F24-5A4B-4D6C-8E9F-0A1B2C3D4E5F}");

// Registry keys of the interface and the two classes (the allowed one marked
// remote-creatable). Written once per registry folder.
HRESULT WriteTransportTestKeys();
// Makes the proxy/stub class and (when serve) the test classes reachable in this process.
HRESULT RegisterTransportTestClasses(bool serve);

class CTransportTestObject : public ComObjectRoot, public ITransportTest {
public:
    BEGIN_COM_MAP(CTransportTestObject)
        COM_INTERFACE_ENTRY(ITransportTest)
    END_COM_MAP()

    STDMETHODIMP Add(LONG a, LONG b, LONG* sum) override;
    STDMETHODIMP Reverse(LONG cb, BYTE* data, LONG* cbOut, BYTE** out) override;
    STDMETHODIMP Rendezvous(LONG ms, LONG* together) override;
    STDMETHODIMP Throw() override;
    STDMETHODIMP Stall(LONG ms) override;
    STDMETHODIMP CallBack(ITransportTest* other, LONG a, LONG* sum) override;
    STDMETHODIMP MakeObject(ITransportTest** object) override;
};
