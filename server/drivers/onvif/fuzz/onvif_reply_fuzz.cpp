// Feeds outside bytes to every SOAP reply reader of the ONVIF driver, and to the service
// address check, as a camera could send them.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/drivers/onvif/onvifreply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    if (const auto capabilities = onvif::ParseCapabilities(reply))
        for (const auto& entry : *capabilities) {
            (void)onvif::ServicePath(entry.media);
            (void)onvif::ServicePath(entry.ptz);
        }
    if (const auto services = onvif::ParseServices(reply))
        for (const auto& service : *services)
            (void)onvif::ServicePath(service.xaddr);
    (void)onvif::ParseFirstProfileToken(reply);
    if (const auto presets = onvif::ParsePresets(reply))
        for (int n : {-1, 0, 1, 3, 2147483647})
            (void)onvif::ChoosePresetToken(*presets, n);
    (void)onvif::ParseStatus(reply);
    (void)onvif::ServicePath(reply);
    return 0;
}
