/*
 * Makes the operator client's two host objects independently, so one can be missing while the
 * other works. Each pointer left in the result owns one reference, which
 * ReleaseHostVideoClientObjects gives back.
 */
#include "platform/host/hostvideoclient.h"

#include "platform/com/activation.h"

HostVideoClientObjects CreateHostVideoClientObjects()
{
    HostVideoClientObjects objects;
    // The result of SetClientMode is ignored: the object is kept even if it refuses the mode,
    // unlike the renderers below.
    if (SUCCEEDED(CoCreateInstance(CLSID_HostVideoClient, nullptr, CLSCTX_ALL, IIDOf<IHostVideoClient>(),
                                   reinterpret_cast<void**>(&objects.client))) &&
        objects.client != nullptr)
        (void)objects.client->SetClientMode(1);
    else
        objects.client = nullptr;

    IHostVideoRenderers* renderers = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_HostVideoRenderers, nullptr, CLSCTX_ALL, IIDOf<IHostVideoRenderers>(),
                                   reinterpret_cast<void**>(&renderers))) &&
        renderers != nullptr) {
        IHostPictureFormat* format = nullptr;
        HRESULT hr = renderers->QueryInterface(IIDOf<IHostPictureFormat>(), reinterpret_cast<void**>(&format));
        if (SUCCEEDED(hr) && format != nullptr) {
            hr = format->SetPictureFormat(u"YV12");
            format->Release();
        } else if (SUCCEEDED(hr)) {
            // Success without a pointer is turned into a failure, so the test below releases the
            // renderers in this case too.
            hr = E_NOINTERFACE;
        }
        if (FAILED(hr))
            renderers->Release();
        else
            objects.renderers = renderers;
    }
    return objects;
}

void ReleaseHostVideoClientObjects(HostVideoClientObjects& objects)
{
    if (objects.client)
        objects.client->Release();
    if (objects.renderers)
        objects.renderers->Release();
    // With both pointers null, a second call on the same struct releases nothing.
    objects = HostVideoClientObjects{};
}
