#include "server/config/configexchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <new>
#include <string_view>

#include "trace/trace.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/base/numbers.h"
#include "platform/base/textconv.h"
#include "server/config/placeholderpassword.h"
#include "server/shared/passwordscrambler.h"
#include "server/shared/serverlines.h"

using XmlConfig::CXmlExchange;

HRESULT ExchangeTypeAttribute(const OLECHAR* name, const OLECHAR* type, const CXmlExchange& exchange)
{
    if (exchange.write)
        return XmlConfig::SetAttributeValue(exchange.element, name, WideView(type));
    CComBSTR value;
    HRESULT hr = XmlConfig::GetAttributeValue(exchange.element, name, value);
    if (FAILED(hr))
        return hr;
    return value.View() == WideView(type) ? S_OK : kWrongItemType;
}

HRESULT WriteIntAttribute(const OLECHAR* name, const CXmlExchange& exchange, int value)
{
    return XmlConfig::SetAttributeValue(exchange.element, name, std::u16string_view(FormatInt16(value)));
}

HRESULT WriteBoolAttribute(const OLECHAR* name, const CXmlExchange& exchange, int flag)
{
    return XmlConfig::SetAttributeValue(exchange.element, name, std::u16string_view(flag ? u"1" : u"0"));
}

namespace {

// A value the file holds that is not a number: one line naming the record, the attribute
// and the text, and the value the field keeps.
void SayUnreadableNumber(std::string_view record, const OLECHAR* name, const CXmlExchange& exchange, int kept)
{
    std::string text;
    (void)XmlConfig::GetAttributeText(exchange.element, name, text);
    const std::string attribute = XmlConfig::ToUtf8(WideView(name));
    ServerLine("warning", std::string(record) + ": " + attribute + "=\"" + LineText(text) + "\" is not a number; " +
                              attribute + " stays " + std::to_string(kept));
}

// The label of an item in the lines above: the camera's name as the file has it.
std::string CameraLabel(const CXmlExchange& exchange)
{
    std::string name;
    (void)XmlConfig::GetAttributeText(exchange.element, u"name", name);
    return "camera \"" + LineText(name) + "\"";
}

// The strict dotted form the listener binds (four decimal parts), checked where the file
// is read so that the line names it once, not at each start of the listener.
bool IsDottedIPv4(const std::string& text)
{
    in_addr address{};
    return !text.empty() && text.size() <= 15 && ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

}   // namespace

HRESULT ExchangeIntAttribute(const OLECHAR* name, const CXmlExchange& exchange, int& value, std::string_view record)
{
    if (exchange.write)
        return WriteIntAttribute(name, exchange, value);
    if (XmlConfig::GetAttributeInt(exchange.element, name, value) == XmlConfig::kMalformedValue && !record.empty())
        SayUnreadableNumber(record, name, exchange, value);
    return S_OK;
}

HRESULT ExchangeFlagAttribute(const OLECHAR* name, const CXmlExchange& exchange, int& flag, std::string_view record)
{
    if (exchange.write)
        return WriteBoolAttribute(name, exchange, flag);
    int number = 0;
    const HRESULT hr = XmlConfig::GetAttributeInt(exchange.element, name, number);
    if (hr == S_OK)
        flag = number != 0 ? 1 : 0;
    else if (hr == XmlConfig::kMalformedValue && !record.empty())
        SayUnreadableNumber(record, name, exchange, flag);
    return S_OK;
}

HRESULT ExchangeTextAttribute(const OLECHAR* name, const CXmlExchange& exchange, std::string& text)
{
    const HRESULT hr = XmlConfig::ExchangeString(name, exchange, text);
    if (!exchange.write && hr == kConfigNotFound)
        return S_OK;
    return hr;
}

HRESULT ExchangePasswordAttribute(const OLECHAR* name, const CXmlExchange& exchange, std::string& password,
                                  PlaceholderPassword& placeholder, std::string_view record)
{
    if (exchange.write) {
        std::string scrambled;
        if (!password.empty() && !ScramblePassword(password, kPasswordScrambleRounds, scrambled)) {
            const std::string attribute = XmlConfig::ToUtf8(WideView(name));
            TRACE_MESSAGE("error", "password attribute %s: longer than %u bytes, not written\n", attribute.c_str(),
                          static_cast<unsigned>(kMaxScrambledPasswordBytes));
            return E_INVALIDARG;
        }
        return XmlConfig::SetAttributeValue(exchange.element, name, std::u16string_view(Utf8ToUtf16(scrambled)));
    }
    std::string stored;
    HRESULT hr = XmlConfig::GetAttributeText(exchange.element, name, stored);
    if (hr == S_OK && stored.empty()) {
        password.clear();
        return S_OK;
    }
    std::string clear;
    if (hr == S_OK && UnscramblePassword(stored, kPasswordScrambleRounds, clear)) {
        password = std::move(clear);
        return S_OK;
    }
    // A missing or damaged password locks the camera instead of opening it. A damaged one,
    // and a missing connection password, lock it without the integrator knowing why: named.
    // The text itself is never shown.
    if (!record.empty()) {
        const std::string attribute = XmlConfig::ToUtf8(WideView(name));
        if (hr == S_OK)
            ServerLine("warning", std::string(record) + ": " + attribute +
                                      " does not unscramble; a random password takes its place");
        else if (hr == kConfigNotFound && attribute == "userPass")
            ServerLine("warning", std::string(record) +
                                      ": no userPass; a random password takes its place and every frame is refused "
                                      "(userPass='' for a camera without password)");
    }
    std::optional<std::string> locked = placeholder.Value();
    if (!locked)
        return TRACE_FAILED_CHECK(locked, E_FAIL);
    password = std::move(*locked);
    return S_OK;
}

HRESULT ExchangeCamera(CXmlExchange& exchange, CCamConfig& record)
{
    return ExchangeCamera(exchange, record, PlaceholderPassword::Process());
}

HRESULT ExchangeCamera(CXmlExchange& exchange, CCamConfig& record, PlaceholderPassword& placeholder)
{
    HRESULT hr = ExchangeTypeAttribute(u"type", u"cam", exchange);
    if (FAILED(hr))
        return hr;
    struct IntField {
        const char16_t* name;
        int CCamConfig::*field;
        bool flag;
    };
    struct TextField {
        const char16_t* name;
        std::string CCamConfig::*field;
        bool password;
    };
    const IntField head[] = {
        {u"camType", &CCamConfig::camType, false},
        {u"connection", &CCamConfig::connection, false},
    };
    const IntField serial[] = {
        {u"comm", &CCamConfig::comm, false},
        {u"commSpeed", &CCamConfig::commSpeed, false},
        {u"addr485", &CCamConfig::addr485, false},
    };
    const TextField texts[] = {
        {u"addrINet", &CCamConfig::addrINet, false},
        {u"userPass", &CCamConfig::userPass, true},
        {u"adminPass", &CCamConfig::adminPass, true},
        {u"iNetUser", &CCamConfig::iNetUser, false},
        {u"iNetPass", &CCamConfig::iNetPass, true},
    };
    const IntField tail[] = {
        {u"releaseTime", &CCamConfig::releaseTime, false},
        {u"offTime", &CCamConfig::offTime, false},
        {u"setNIVOSensor", &CCamConfig::setNIVOSensor, true},
        {u"NIVOSensor", &CCamConfig::NIVOSensor, false},
        {u"checkWork", &CCamConfig::checkWork, true},
        {u"reset", &CCamConfig::reset, true},
        {u"resetTimeout", &CCamConfig::resetTimeout, false},
        {u"model", &CCamConfig::model, false},
    };
    const std::string label = exchange.write ? std::string() : CameraLabel(exchange);
    auto exchangeInts = [&](const auto& fields) {
        for (const IntField& f : fields) {
            hr = f.flag ? ExchangeFlagAttribute(f.name, exchange, record.*f.field, label)
                        : ExchangeIntAttribute(f.name, exchange, record.*f.field, label);
            if (FAILED(hr))
                return false;
        }
        return true;
    };

    if (!exchangeInts(head))
        return hr;
    if (FAILED(hr = ExchangeTextAttribute(u"name", exchange, record.name)))
        return hr;
    if (!exchangeInts(serial))
        return hr;
    for (const TextField& f : texts) {
        hr = f.password ? ExchangePasswordAttribute(f.name, exchange, record.*f.field, placeholder, label)
                        : ExchangeTextAttribute(f.name, exchange, record.*f.field);
        if (FAILED(hr))
            return hr;
    }
    if (!exchangeInts(tail))
        return hr;

    if (!exchange.write) {
        // Some files carry the model of SDK cameras as "boschModel"; it wins when set, and the
        // next save folds it into "model".
        int boschModel = -1;
        if (XmlConfig::GetAttributeInt(exchange.element, u"boschModel", boschModel) == S_OK && boschModel >= 0)
            record.model = boschModel;
    }
    return S_OK;
}

HRESULT ExchangeInterface(CXmlExchange& exchange, CInterfaceConfig& record)
{
    HRESULT hr = ExchangeTypeAttribute(u"type", u"interface", exchange);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = ExchangeTextAttribute(u"address", exchange, record.address)))
        return hr;
    if (exchange.write)
        return ExchangeIntAttribute(u"port", exchange, record.port);
    const std::string label = "interface \"" + LineText(record.address) + "\"";
    if (!IsDottedIPv4(record.address))
        ServerLine("warning", label + ": address=\"" + LineText(record.address) +
                                  "\" is not a dotted IPv4 address; the interface is skipped");
    return ExchangeIntAttribute(u"port", exchange, record.port, label);
}
