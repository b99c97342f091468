// The outside components are reached through fixed table slots, not by name: these tests
// call through the raw table, as a caller built elsewhere would, and check that each
// slot lands on the method declared for it.

#include <gtest/gtest.h>

#include "platform/com/activation.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/host/dispatchstub.h"
#include "platform/host/hostsensor.h"
#include "platform/host/qvda.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace {

// Calls slot `slot` of p's table as a plain function with p first, the way the
// platform's calling convention lays a method call out.
template <class R, class Itf, class... Args>
R CallSlot(Itf* p, int slot, Args... args)
{
    using Fn = R (*)(Itf*, Args...);
    // An object's first word holds the address of its method table. Each interface base of an
    // object has its own table, so p must be the very interface pointer whose slots are meant.
    void** table = *reinterpret_cast<void***>(p);
    return reinterpret_cast<Fn>(table[slot])(p, args...);
}

// One object behind two interfaces. Its methods record their arguments or answer with distinct
// codes, so a call that lands in the wrong slot shows up in the result.
class SlotServer : public ComObjectRoot, public NoDispatch<IQVDAServer>, public NoDispatch<IQVDAPort> {
public:
    PTZ_DECLARE_NO_MODULE_LOCK()
    BEGIN_COM_MAP(SlotServer)
        COM_INTERFACE_ENTRY(IQVDAServer)
        COM_INTERFACE_ENTRY(IQVDAPort)
    END_COM_MAP()

    STDMETHODIMP GetVersion(LONG* version) override
    {
        *version = 7;
        return S_OK;
    }
    STDMETHODIMP OpenPort(LPCOLESTR name, LONG mode, IUnknown** port) override
    {
        m_name = name;
        m_mode = mode;
        *port = nullptr;
        // Differs from the codes of the other methods here, so getting it back shows that OpenPort
        // itself ran.
        return HR(0x80040208);
    }
    STDMETHODIMP SendPacket(const BYTE*, LONG length, BYTE**, LONG*, BYTE*) override { return length == 5 ? S_OK : E_FAIL; }
    STDMETHODIMP Transfer(const BYTE*, LONG, LONG expected, LONG mode, BYTE**, LONG*, BYTE*) override
    {
        // S_FALSE is still a success code but not S_OK, which tells this method apart from
        // SendPacket in the next lower slot.
        return expected == 4 && mode == kQvdaMode ? S_FALSE : E_FAIL;
    }

    std::u16string m_name;
    LONG m_mode = 0;
};

class SlotSensors : public ComObjectRoot, public NoDispatch<IHostSensors> {
public:
    PTZ_DECLARE_NO_MODULE_LOCK()
    BEGIN_COM_MAP(SlotSensors)
        COM_INTERFACE_ENTRY(IHostSensors)
    END_COM_MAP()

    STDMETHODIMP SetSensorState(LONG sensor, LONG state) override
    {
        m_sensor = sensor;
        m_state = state;
        return S_OK;
    }

    LONG m_sensor = 0, m_state = 0;
};

}   // namespace

TEST(HostSlots, AdapterServerAndPortCallsSitInTheirSlots)
{
    ComObject<SlotServer>* object = nullptr;
    ASSERT_EQ(CreateComObject(&object), S_OK);
    ComPtr<IQVDAServer> server;
    ASSERT_EQ(object->QueryInterface(IIDOf<IQVDAServer>(), reinterpret_cast<void**>(&server)), S_OK);
    // The reference held by the interface pointer keeps the object alive from here on.
    object->Release();

    // Starts non-null so that the later null check proves the call wrote through the pointer. The
    // value is never dereferenced.
    IUnknown* port = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ((CallSlot<HRESULT, IQVDAServer, LPCOLESTR, LONG, IUnknown**>(server.Get(), 8, u"128-2-7", 3, &port)),
              HR(0x80040208));
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(static_cast<SlotServer*>(server.Get())->m_name, u"128-2-7");
    EXPECT_EQ(static_cast<SlotServer*>(server.Get())->m_mode, 3);

    ComPtr<IQVDAPort> p;
    ASSERT_EQ(server.QueryInterface(&p), S_OK);
    const BYTE bytes[5] = {};
    // The argument types are spelled out because deduction would turn nullptr into std::nullptr_t,
    // and the call would then go through a function type other than the method's.
    EXPECT_EQ((CallSlot<HRESULT, IQVDAPort, const BYTE*, LONG, BYTE**, LONG*, BYTE*>(p.Get(), 7, bytes, 5, nullptr,
                                                                                     nullptr, nullptr)),
              S_OK);
    // Length 5 and expected 4 differ, so arguments shifted by one place would end in E_FAIL.
    EXPECT_EQ((CallSlot<HRESULT, IQVDAPort, const BYTE*, LONG, LONG, LONG, BYTE**, LONG*, BYTE*>(
                  p.Get(), 8, bytes, 5, 4, kQvdaMode, nullptr, nullptr, nullptr)),
              S_FALSE);
}

TEST(HostSlots, SensorSwitchSitsInSlotSeven)
{
    ComObject<SlotSensors>* object = nullptr;
    ASSERT_EQ(CreateComObject(&object), S_OK);
    ComPtr<IHostSensors> sensors;
    ASSERT_EQ(object->QueryInterface(IIDOf<IHostSensors>(), reinterpret_cast<void**>(&sensors)), S_OK);
    object->Release();
    // Sensor 5 and state 1 are different numbers, so swapped arguments would fail the two checks
    // below.
    EXPECT_EQ((CallSlot<HRESULT, IHostSensors, LONG, LONG>(sensors.Get(), 7, 5, 1)), S_OK);
    EXPECT_EQ(static_cast<SlotSensors*>(sensors.Get())->m_sensor, 5);
    EXPECT_EQ(static_cast<SlotSensors*>(sensors.Get())->m_state, 1);
}

TEST(HostCreate, MissingComponentsAreNotRegistered)
{
    TempDir dir;
    // Points the registry at a fresh directory, so the outcome does not depend on what the machine
    // has installed. It is declared after dir and therefore destroyed before it.
    ScopedEnv registry("QV_REGISTRY_DIR", dir.Path());
    ComPtr<IQVDAServer> server;
    EXPECT_TRUE(FAILED(CreateQvdaServer(&server)));
    EXPECT_EQ(server.Get(), nullptr);
    ComPtr<IHostSensors> sensors;
    EXPECT_TRUE(FAILED(CreateHostSensors(&sensors)));
    EXPECT_EQ(sensors.Get(), nullptr);
    // A null result pointer gets its own code, not just some failure as for a component that is
    // not registered.
    EXPECT_EQ(CreateQvdaServer(nullptr), E_POINTER);
}
