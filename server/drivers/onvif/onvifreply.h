#pragma once
// Reading the camera's SOAP replies for the ONVIF driver.
//
// Each reply is parsed into a document of its own with libxml2 (no network, no external
// entities, no DTD at all: a SOAP message may not carry one, so a reply with a DOCTYPE is
// refused whole) and queried with XPath under fixed prefixes bound to the standard
// namespaces, so a camera may use any prefixes it likes. The parsers read exactly the
// bytes given; they never need a terminator.
//
// A reply that cannot be parsed, or lacks a node or attribute the reading requires, gives
// nullopt: the driver then drops it whole. Nothing is traced (replies are outside input).
//
// All functions are pure and may be called from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace onvif {

// One tds:Capabilities node: the texts of its tt:Media/tt:XAddr and tt:PTZ/tt:XAddr,
// empty when missing.
struct CapabilityAddresses {
    std::string media;
    std::string ptz;
};
std::optional<std::vector<CapabilityAddresses>> ParseCapabilities(std::string_view reply);

// One tds:Service: its namespace and address (both required).
struct ServiceAddress {
    std::string ns;
    std::string xaddr;
};
std::optional<std::vector<ServiceAddress>> ParseServices(std::string_view reply);

// The first profile's token; nullopt when there is no profile or it has no token.
std::optional<std::string> ParseFirstProfileToken(std::string_view reply);

// One tptz:Preset: its tt:Name text (nullopt without a Name element) and its token
// (nullopt when the attribute is missing or empty).
struct PresetEntry {
    std::optional<std::string> name;
    std::optional<std::string> token;
};
std::optional<std::vector<PresetEntry>> ParsePresets(std::string_view reply);

// The preset to go to for `presetNumber`: the first named PresetName(presetNumber), else
// the one at position presetNumber - 1 (0 when that is negative). nullopt when neither
// exists or the chosen one has no token.
std::optional<std::string> ChoosePresetToken(const std::vector<PresetEntry>& presets, int presetNumber);

// tptz:PTZStatus/tt:Position: the pan/tilt x, y and space, the zoom x and space, all
// required; numbers are finite decimal text.
struct PtzPosition {
    float x = 0;
    float y = 0;
    std::string panTiltSpace;
    float zoom = 0;
    std::string zoomSpace;
};
std::optional<PtzPosition> ParseStatus(std::string_view reply);

// The path of a service address: from its third "/" on ("http://10.0.0.5:80/onvif/ptz"
// gives "/onvif/ptz"). The driver puts the camera's own address in front of it, so an
// address that has no such path, or a path with white space or control characters, gives
// nullopt: a reply never chooses the host that later requests and credentials go to.
std::optional<std::string> ServicePath(std::string_view xaddr);

}   // namespace onvif
