#pragma once
// The ONVIF driver's requests: SOAP 1.2 envelopes on one line, without an XML declaration,
// each carrying a WS-Security UsernameToken with a password digest.
//
// Envelope:
//   <s:Envelope xmlns:s="<SOAP 1.2>"><s:Header><Security ...></s:Header>
//   <s:Body xmlns:xsi="..." xmlns:xsd="..."><Operation xmlns="<service>">...</Operation>
//   </s:Body></s:Envelope>
// Security header:
//   <Security s:mustUnderstand="1" xmlns="<secext>"><UsernameToken><Username>user</Username>
//   <Password Type="<...#PasswordDigest>">digest</Password>
//   <Nonce EncodingType="<...#Base64Binary>">nonce</Nonce>
//   <Created xmlns="<utility>">created</Created></UsernameToken></Security>
// Digest = Base64(SHA-1(nonce bytes + created + password)), 28 characters; the nonce is 22
// random bytes, 32 characters of Base64.
//
// Every value inserted as element text or attribute (the user name, the camera's profile
// and preset tokens) is escaped (& < > " '), so a camera or an operator cannot change the
// shape of the message. Numbers are formatted in the C locale.
//
// All functions are pure and may be called from any thread; the token source reads the
// system clock and OpenSSL's random generator.

#include <optional>
#include <string>
#include <string_view>

namespace onvif {

inline constexpr const char* kNsSoap = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr const char* kNsXsi = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char* kNsXsd = "http://www.w3.org/2001/XMLSchema";
inline constexpr const char* kNsDevice = "http://www.onvif.org/ver10/device/wsdl";
inline constexpr const char* kNsMedia = "http://www.onvif.org/ver10/media/wsdl";
inline constexpr const char* kNsPtz = "http://www.onvif.org/ver20/ptz/wsdl";
inline constexpr const char* kNsSchema = "http://www.onvif.org/ver10/schema";
inline constexpr const char* kNsSecext =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr const char* kNsUtility =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
inline constexpr const char* kPasswordDigestType =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
inline constexpr const char* kBase64BinaryType =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";
inline constexpr const char* kGenericPanTiltSpace =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace";
inline constexpr const char* kGenericZoomSpace = "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace";

inline constexpr const char* kDeviceServicePath = "/onvif/device_service";
inline constexpr std::size_t kNonceBytes = 22;

// What makes one security header unique: the creation time text and the raw nonce.
struct SecurityToken {
    std::string created;   // "2024-03-01T12:34:56.000Z"
    std::string nonce;     // kNonceBytes raw bytes
};

// The current UTC time of the system clock and a nonce from the CSPRNG; nullopt when no
// random bytes can be had (a digest that cannot match is never sent).
std::optional<SecurityToken> MakeSecurityToken();

// "%04d-%02d-%02dT%02d:%02d:%02d.000Z" of a time_t in UTC.
std::string FormatCreated(long long secondsSinceEpoch);

// Base64(SHA-1(nonce + created + password)); nullopt when SHA-1 fails.
std::optional<std::string> PasswordDigest(std::string_view nonce, std::string_view created,
                                          std::string_view password);

// Text escaped for element content and attribute values in either quote.
std::string EscapeXmlText(std::string_view text);

// The header line of a request: Content-Type with the SOAP action "<namespace>/<operation>".
std::string SoapHeaderLine(const char* serviceNamespace, const char* operation);

// The whole envelope; `operationXml` is the operation element, already escaped. nullopt
// when the digest cannot be computed.
std::optional<std::string> BuildEnvelope(std::string_view user, std::string_view password,
                                         const SecurityToken& token, std::string_view operationXml);

// Operation elements (escaped, locale-free numbers).
std::string GetCapabilitiesBody();
std::string GetServicesBody();
std::string GetProfilesBody();
std::string ContinuousPanTiltBody(std::string_view profileToken, float x, float y);
std::string ContinuousZoomBody(std::string_view profileToken, float x);
std::string StopBody(std::string_view profileToken);
std::string SetPresetBody(std::string_view profileToken, int presetNumber);
std::string GetPresetsBody(std::string_view profileToken);
std::string GotoPresetBody(std::string_view profileToken, std::string_view presetToken);
std::string GetStatusBody(std::string_view profileToken);
std::string AbsoluteMoveBody(std::string_view profileToken, float x, float y, float zoom);

// The name a preset number is stored under in the camera.
std::string PresetName(int presetNumber);

}   // namespace onvif
