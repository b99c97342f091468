/*
 * Builds the text of the driver's SOAP requests by joining strings, with no XML library. A request
 * starts as an operation element from one of the body builders, which escape the camera's tokens
 * on the way in; BuildEnvelope then puts it behind a security header made from the user, the
 * password and a SecurityToken. The token has to exist first, because its nonce and creation time
 * go both into the digest and, readable, into the message. The matching HTTP header line is built
 * separately, so its namespace and operation name must agree with the body's. The functions share
 * no state beyond the constants.
 */
#include "server/drivers/onvif/onvifsoap.h"

#include <ctime>

#include <openssl/rand.h>
#include <openssl/evp.h>

#include "platform/base/base64.h"
#include "platform/base/numbers.h"

namespace onvif {

namespace {

// Both arguments go in unchanged, so a caller escapes plain text first and passes nested elements
// as finished markup.
std::string Element(const char* name, std::string_view escapedContent)
{
    std::string out;
    out.reserve(escapedContent.size() + 32);
    out += '<';
    out += name;
    out += '>';
    out += escapedContent;
    out += "</";
    out += name;
    out += '>';
    return out;
}

// <Operation xmlns="ns">children</Operation>, or the empty element without children.
std::string Operation(const char* name, const char* serviceNamespace, std::string_view children)
{
    // The service namespace becomes the default one, so children such as ProfileToken inherit it
    // without a prefix.
    std::string out = std::string("<") + name + " xmlns=\"" + serviceNamespace + "\"";
    if (children.empty())
        return out + "/>";
    out += '>';
    out += children;
    out += "</";
    out += name;
    out += '>';
    return out;
}

std::string ProfileTokenElement(std::string_view profileToken)
{
    return Element("ProfileToken", EscapeXmlText(profileToken));
}

std::string Fixed(float value, int decimals)
{
    return FormatFixed(static_cast<double>(value), decimals);
}

// Sets its own default namespace: without it the vector would inherit the service namespace of the
// enclosing operation instead of the schema's.
std::string PanTiltVector(const std::string& x, const std::string& y)
{
    return "<PanTilt x=\"" + x + "\" y=\"" + y + "\" xmlns=\"" + kNsSchema + "\"/>";
}

std::string ZoomVector(const std::string& x)
{
    return "<Zoom x=\"" + x + "\" xmlns=\"" + kNsSchema + "\"/>";
}

}   // namespace

std::optional<SecurityToken> MakeSecurityToken()
{
    SecurityToken token;
    token.nonce.resize(kNonceBytes);
    // RAND_bytes returns 1 on success; any other result ends here, before a token with a
    // predictable nonce can reach a digest.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(token.nonce.data()), static_cast<int>(kNonceBytes)) != 1)
        return std::nullopt;
    token.created = FormatCreated(static_cast<long long>(std::time(nullptr)));
    return token;
}

std::string FormatCreated(long long secondsSinceEpoch)
{
    const std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm utc{};
    // gmtime_r gives null when the year does not fit its int field; the epoch text keeps the
    // result well formed.
    if (gmtime_r(&t, &utc) == nullptr)
        return "1970-01-01T00:00:00.000Z";
    std::string out = FormatInt(utc.tm_year + 1900);
    while (out.size() < 4)
        out.insert(out.begin(), '0');
    auto two = [](int v) {
        std::string s = FormatInt(v);
        return s.size() < 2 ? "0" + s : s;
    };
    // tm_mon counts from 0, so March is 2 and becomes "03". The source has whole seconds, hence
    // the constant milliseconds.
    out += "-" + two(utc.tm_mon + 1) + "-" + two(utc.tm_mday) + "T" + two(utc.tm_hour) + ":" + two(utc.tm_min) +
           ":" + two(utc.tm_sec) + ".000Z";
    return out;
}

std::optional<std::string> PasswordDigest(std::string_view nonce, std::string_view created,
                                          std::string_view password)
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr)
        return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // The order nonce, created, password is part of the digest's definition, and the nonce goes in
    // as raw bytes, not as its Base64 text. The chain stops at the first failing step; SHA-1 must
    // yield 20 bytes.
    const bool ok = EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1 &&
                    EVP_DigestUpdate(context, nonce.data(), nonce.size()) == 1 &&
                    EVP_DigestUpdate(context, created.data(), created.size()) == 1 &&
                    EVP_DigestUpdate(context, password.data(), password.size()) == 1 &&
                    EVP_DigestFinal_ex(context, digest, &size) == 1 && size == 20;
    // Freed before the result is looked at, so failure and success both release the context.
    EVP_MD_CTX_free(context);
    if (!ok)
        return std::nullopt;
    return EncodeBase64(std::string_view(reinterpret_cast<const char*>(digest), size), Base64Padding::Pad);
}

std::string EscapeXmlText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so an ampersand written here is not escaped again; text that
    // already holds "&amp;" does become "&amp;amp;". Bytes of multi-byte UTF-8 characters pass
    // unchanged.
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string SoapHeaderLine(const char* serviceNamespace, const char* operation)
{
    return std::string("Content-Type: application/soap+xml; charset=utf-8; action=\"") + serviceNamespace + "/" +
           operation + "\"";
}

std::optional<std::string> BuildEnvelope(std::string_view user, std::string_view password,
                                         const SecurityToken& token, std::string_view operationXml)
{
    const std::optional<std::string> digest = PasswordDigest(token.nonce, token.created, password);
    if (!digest)
        return std::nullopt;
    // The receiver decodes this text back to the raw bytes that PasswordDigest hashed.
    const std::string nonce = EncodeBase64(token.nonce, Base64Padding::Pad);
    std::string out;
    out.reserve(1200 + operationXml.size() + user.size());
    out += "<s:Envelope xmlns:s=\"";
    out += kNsSoap;
    out += "\"><s:Header><Security s:mustUnderstand=\"1\" xmlns=\"";
    out += kNsSecext;
    out += "\"><UsernameToken>";
    out += Element("Username", EscapeXmlText(user));
    out += "<Password Type=\"";
    out += kPasswordDigestType;
    out += "\">" + *digest + "</Password><Nonce EncodingType=\"";
    out += kBase64BinaryType;
    out += "\">" + nonce + "</Nonce><Created xmlns=\"";
    out += kNsUtility;
    out += "\">" + EscapeXmlText(token.created) + "</Created></UsernameToken></Security></s:Header>";
    out += "<s:Body xmlns:xsi=\"";
    out += kNsXsi;
    out += "\" xmlns:xsd=\"";
    out += kNsXsd;
    out += "\">";
    // Inserted as it stands; escaping here would turn the operation's own tags into text.
    out += operationXml;
    out += "</s:Body></s:Envelope>";
    return out;
}

std::string GetCapabilitiesBody()
{
    return Operation("GetCapabilities", kNsDevice, Element("Category", "All"));
}

std::string GetServicesBody()
{
    return Operation("GetServices", kNsDevice, Element("IncludeCapability", "false"));
}

std::string GetProfilesBody()
{
    return Operation("GetProfiles", kNsMedia, "");
}

std::string ContinuousPanTiltBody(std::string_view profileToken, float x, float y)
{
    return Operation("ContinuousMove", kNsPtz,
                     ProfileTokenElement(profileToken) + Element("Velocity", PanTiltVector(Fixed(x, 3), Fixed(y, 3))));
}

std::string ContinuousZoomBody(std::string_view profileToken, float x)
{
    // One decimal here against three for pan and tilt: a zoom speed of 50 is sent as "0.5".
    return Operation("ContinuousMove", kNsPtz,
                     ProfileTokenElement(profileToken) + Element("Velocity", ZoomVector(Fixed(x, 1))));
}

std::string StopBody(std::string_view profileToken)
{
    // Names both axes, so stopping the pan also stops a running zoom, and the reverse.
    return Operation("Stop", kNsPtz,
                     ProfileTokenElement(profileToken) + Element("PanTilt", "true") + Element("Zoom", "true"));
}

std::string PresetName(int presetNumber)
{
    // ChoosePresetToken looks for this exact name in the camera's list, so a changed prefix would
    // no longer find presets stored earlier.
    return "veyra_" + FormatInt(presetNumber);
}

std::string SetPresetBody(std::string_view profileToken, int presetNumber)
{
    return Operation("SetPreset", kNsPtz,
                     ProfileTokenElement(profileToken) + Element("PresetName", EscapeXmlText(PresetName(presetNumber))));
}

std::string GetPresetsBody(std::string_view profileToken)
{
    return Operation("GetPresets", kNsPtz, ProfileTokenElement(profileToken));
}

std::string GotoPresetBody(std::string_view profileToken, std::string_view presetToken)
{
    return Operation("GotoPreset", kNsPtz,
                     ProfileTokenElement(profileToken) + Element("PresetToken", EscapeXmlText(presetToken)));
}

std::string GetStatusBody(std::string_view profileToken)
{
    return Operation("GetStatus", kNsPtz, ProfileTokenElement(profileToken));
}

std::string AbsoluteMoveBody(std::string_view profileToken, float x, float y, float zoom)
{
    // The position values keep three decimals; the speed is the constant 1 on each axis, with no
    // parameter for it.
    return Operation("AbsoluteMove", kNsPtz,
                     ProfileTokenElement(profileToken) +
                         Element("Position", PanTiltVector(Fixed(x, 3), Fixed(y, 3)) + ZoomVector(Fixed(zoom, 3))) +
                         Element("Speed", PanTiltVector("1", "1") + ZoomVector("1")));
}

}   // namespace onvif
