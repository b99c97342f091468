#pragma once
// The property dialog's update records, one a value item type: each binds a grid item to its
// element and copies the value between them (CPropTreeDlg::IUpdate), and the typed reads and
// writes of element values that the records and the builders share. Private to the dialog.
//
// Threads: the GUI thread.

#include <string>
#include <string_view>
#include <vector>

#include "configuration/optiontree/description.h"
#include "configuration/optiontree/dialog/proptreedlg.h"

namespace PropTreeDetail {

using IUpdate = CPropTreeDlg::IUpdate;

// Typed element values: E_INVALIDARG when the element's "type" names another type.
HRESULT GetStringValue(IConfigElement* element, std::u16string& text);   // "BSTR"
HRESULT SetStringValue(IConfigElement* element, std::u16string_view text);
HRESULT GetBoolValue(IConfigElement* element, bool& value);   // "bool": "true" or not
HRESULT GetColorValue(IConfigElement* element, COLORREF& color);   // "RGBQUAD", "#rrggbb"
// A link's text: its "summary" when that gives one, else its own text.
HRESULT LinkText(IConfigElement* element, std::u16string& text);

// Groups and containers: nothing to copy.
class CNoUpdate : public IUpdate {
public:
    using IUpdate::IUpdate;
    HRESULT Update(bool) override { return S_OK; }
};

// "BSTR" in an edit item.
class CStringUpdate : public IUpdate {
public:
    using IUpdate::IUpdate;
    HRESULT Update(bool toElement) override;
};

// "BSTR" with "lookup": the choice list, by the selected entry's value.
class CComboUpdate : public IUpdate {
public:
    using IUpdate::IUpdate;
    HRESULT Update(bool toElement) override;
    std::vector<XmlConfig::SChoice> choices;   // in list order
};

// "bool" in a check box.
class CCheckUpdate : public IUpdate {
public:
    using IUpdate::IUpdate;
    HRESULT Update(bool toElement) override;
};

// "IP" in the address item.
class CIpUpdate : public IUpdate {
public:
    using IUpdate::IUpdate;
    HRESULT Update(bool toElement) override;
};

// "RGBQUAD" in the colour item.
class CColorUpdate : public IUpdate {
public:
    using IUpdate::IUpdate;
    HRESULT Update(bool toElement) override;
};

// The "date" or "time" child of a "SYSTEMTIME" element in a date item; writing also sets the
// attributes the value gives.
class CDateUpdate : public IUpdate {
public:
    CDateUpdate(CPropTreeDlg* dialog, IConfigElement* element, COptionTreeItem* item, bool date)
        : IUpdate(dialog, element, item), isDate(date)
    {
    }
    HRESULT Update(bool toElement) override;
    bool isDate;
};

// A numeric type with a spin range, written in the type's digits.
class CIntegerUpdate : public IUpdate {
public:
    CIntegerUpdate(CPropTreeDlg* dialog, IConfigElement* element, COptionTreeItem* item,
                   XmlConfig::SDigitDescriptor digits)
        : IUpdate(dialog, element, item), m_digits(digits)
    {
    }
    HRESULT Update(bool toElement) override;

private:
    XmlConfig::SDigitDescriptor m_digits;
};

// Any other numeric type, as a decimal text in an edit item; a text that is no number is
// marked and not written.
class CRealUpdate : public IUpdate {
public:
    using IUpdate::IUpdate;
    HRESULT Update(bool toElement) override;
};

// "URL": shown only, never written.
class CLinkUpdate : public IUpdate {
public:
    using IUpdate::IUpdate;
    HRESULT Update(bool toElement) override;
};

}   // namespace PropTreeDetail
