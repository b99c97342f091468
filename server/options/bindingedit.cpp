/*
 * Builds the list of interface addresses a binding can use and checks an edited binding before
 * storing it in its record.
 */
#include "server/options/bindingedit.h"

#include "platform/base/textconv.h"
#include "platform/net/interfaces.h"
#include "server/options/optionsresources.h"

std::vector<std::string> BindingAddressChoices(const std::vector<std::string>& localAddresses)
{
    // Added up front, so the loop skips any copy among the local addresses.
    std::vector<std::string> choices = {"0.0.0.0"};
    for (const std::string& a : localAddresses) {
        if (a != "0.0.0.0")
            choices.push_back(a);
    }
    return choices;
}

std::vector<std::string> BindingAddressChoices()
{
    return BindingAddressChoices(LocalIPv4Addresses());
}

FieldCheck ApplyBinding(const std::string& address, const std::string& portText, CInterfaceConfig& record)
{
    if (address.empty())
        return WrongParameter(IDC_BIND_ADDRESS);
    // Parsed into a local, so a port such as 40000 is refused with the record's address and port
    // both unchanged.
    int port = 0;
    if (FieldCheck c = CheckNumber(IDC_BIND_PORT, Utf16ToUtf8(LoadOptionsDialogText(IDD_BINDING, kLabelOf + IDC_BIND_PORT)),
                                   portText, 1, 32767, port);
        !c.ok)
        return c;
    record.address = address;
    record.port = port;
    return FieldCheck::Pass();
}
