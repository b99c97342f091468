/*
 * Creates two outside COM servers by one pattern: refuse a null out pointer, clear the caller's
 * pointer, then let COM activation in any class context fill it, handing its HRESULT back
 * unchanged.
 */
#include "platform/host/boschsdk.h"
#include "platform/host/hostsensor.h"
#include "platform/host/qvda.h"

#include "platform/com/activation.h"

HRESULT CreateQvdaServer(IQVDAServer** server)
{
    if (!server)
        return E_POINTER;
    *server = nullptr;
    return CoCreateInstance(CLSID_QVDAServer, nullptr, CLSCTX_ALL, IIDOf<IQVDAServer>(),
                            reinterpret_cast<void**>(server));
}

HRESULT CreateHostSensors(IHostSensors** sensors)
{
    if (!sensors)
        return E_POINTER;
    *sensors = nullptr;
    return CoCreateInstance(CLSID_HostSensors, nullptr, CLSCTX_ALL, IIDOf<IHostSensors>(),
                            reinterpret_cast<void**>(sensors));
}
