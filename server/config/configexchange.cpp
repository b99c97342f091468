/*
 * Moves one camera or interface record between its struct and an XML element. The loops at the end
 * walk an attribute table whose rows give a name, a kind and a member pointer, and the kind picks
 * the helper that does the transfer. The direction travels in exchange.write, so loading and
 * saving follow the same rows. A helper's failure ends the record at once, which is why the
 * helpers themselves decide what counts as a failure on reading.
 */
#include "server/config/configexchange.h"

#include <new>

#include "trace/trace.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/base/numbers.h"
#include "platform/base/textconv.h"
#include "server/config/attributetable.h"
#include "server/config/placeholderpassword.h"
#include "server/shared/passwordscrambler.h"

using XmlConfig::CXmlExchange;

HRESULT ExchangeTypeAttribute(const OLECHAR* name, const OLECHAR* type, const CXmlExchange& exchange)
{
    if (exchange.write)
        return XmlConfig::SetAttributeValue(exchange.element, name, WideView(type));
    CComBSTR value;
    HRESULT hr = XmlConfig::GetAttributeValue(exchange.element, name, value);
    if (FAILED(hr))
        return hr;
    // The comparison is exact, so "Cam" does not pass for "cam".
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

HRESULT ExchangeIntAttribute(const OLECHAR* name, const CXmlExchange& exchange, int& value)
{
    if (exchange.write)
        return WriteIntAttribute(name, exchange, value);
    (void)XmlConfig::GetAttributeInt(exchange.element, name, value);
    // The read result is dropped on purpose: ExchangeCamera and ExchangeInterface stop at the
    // first failure, so passing it on would lose a whole record over one bad number.
    return S_OK;
}

HRESULT ExchangeFlagAttribute(const OLECHAR* name, const CXmlExchange& exchange, int& flag)
{
    if (exchange.write)
        return WriteBoolAttribute(name, exchange, flag);
    // Read into a local so that flag changes only on success; a stored 7 becomes 1.
    int number = 0;
    if (XmlConfig::GetAttributeInt(exchange.element, name, number) == S_OK)
        flag = number != 0 ? 1 : 0;
    return S_OK;
}

HRESULT ExchangeTextAttribute(const OLECHAR* name, const CXmlExchange& exchange, std::string& text)
{
    const HRESULT hr = XmlConfig::ExchangeString(name, exchange, text);
    // Only a missing attribute is forgiven, and only on reading; other failures still reach the
    // caller.
    if (!exchange.write && hr == kConfigNotFound)
        return S_OK;
    return hr;
}

HRESULT ExchangePasswordAttribute(const OLECHAR* name, const CXmlExchange& exchange, std::string& password,
                                  PlaceholderPassword& placeholder)
{
    if (exchange.write) {
        // Stays empty for an empty password, which skips scrambling and is written as empty text.
        std::string scrambled;
        if (!password.empty() && !ScramblePassword(password, kPasswordScrambleRounds, scrambled)) {
            const std::string attribute = XmlConfig::ToUtf8(WideView(name));
            TRACE_MESSAGE("error", "password attribute %s: longer than %u bytes, not written\n", attribute.c_str(),
                          static_cast<unsigned>(kMaxScrambledPasswordBytes));
            // Returned before the attribute is set, so the save fails rather than storing a
            // password that cannot be read back.
            return E_INVALIDARG;
        }
        return XmlConfig::SetAttributeValue(exchange.element, name, std::u16string_view(Utf8ToUtf16(scrambled)));
    }
    std::string stored;
    HRESULT hr = XmlConfig::GetAttributeText(exchange.element, name, stored);
    // Present but empty means the camera has no password. This must be settled before the fallback
    // below, which would otherwise give such a camera the placeholder.
    if (hr == S_OK && stored.empty()) {
        password.clear();
        return S_OK;
    }
    // A separate buffer keeps the output of a failed unscrambling out of password.
    std::string clear;
    if (hr == S_OK && UnscramblePassword(stored, kPasswordScrambleRounds, clear)) {
        password = std::move(clear);
        return S_OK;
    }
    // A missing or damaged password locks the camera instead of opening it.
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
    for (const CamAttribute& attribute : CameraAttributes()) {
        // The name is passed on without its length, so table names must be null-terminated.
        const OLECHAR* name = attribute.name.data();
        HRESULT hr = S_OK;
        // The kind also decides which member pointer is followed: Int and Flag rows need number,
        // Text and Password rows need text.
        switch (attribute.kind) {
        case AttributeKind::Type:
            hr = ExchangeTypeAttribute(name, u"cam", exchange);
            break;
        case AttributeKind::Int:
            hr = ExchangeIntAttribute(name, exchange, record.*attribute.number);
            break;
        case AttributeKind::Flag:
            hr = ExchangeFlagAttribute(name, exchange, record.*attribute.number);
            break;
        case AttributeKind::Text:
            hr = ExchangeTextAttribute(name, exchange, record.*attribute.text);
            break;
        case AttributeKind::Password:
            hr = ExchangePasswordAttribute(name, exchange, record.*attribute.text, placeholder);
            break;
        case AttributeKind::ReadOnly:
            // Some files carry the model of SDK cameras as "boschModel"; it wins when set,
            // and the next save folds it into "model".
            if (!exchange.write) {
                // This row has to come after the one for model, which would otherwise overwrite
                // the value taken here. With 3 here and 1 in "model", the record ends with 3.
                // Since hr stays S_OK, a missing or negative value never fails the camera.
                int boschModel = -1;
                if (XmlConfig::GetAttributeInt(exchange.element, name, boschModel) == S_OK && boschModel >= 0)
                    record.model = boschModel;
            }
            break;
        }
        // On reading, the fields of earlier rows are already changed at this point, so a caller
        // must not use the record after a failure.
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT ExchangeInterface(CXmlExchange& exchange, CInterfaceConfig& record)
{
    for (const InterfaceAttribute& attribute : InterfaceAttributes()) {
        const OLECHAR* name = attribute.name.data();
        HRESULT hr = S_OK;
        // The kinds fall into two groups here. A Flag, ReadOnly or Password row would get no 0/1
        // form, read-only handling or scrambling, so it needs its own case before it joins this
        // table.
        switch (attribute.kind) {
        case AttributeKind::Type:
            hr = ExchangeTypeAttribute(name, u"interface", exchange);
            break;
        case AttributeKind::Int:
        case AttributeKind::Flag:
        case AttributeKind::ReadOnly:
            hr = ExchangeIntAttribute(name, exchange, record.*attribute.number);
            break;
        case AttributeKind::Text:
        case AttributeKind::Password:
            hr = ExchangeTextAttribute(name, exchange, record.*attribute.text);
            break;
        }
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
