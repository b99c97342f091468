#pragma once
// Private helpers of the property dialog and its group rows: text conversion, attribute and
// element access, and redrawing off for a scope. Nothing here knows the dialog or a row, so
// every file of the folder may use it.
//
// Threads: the GUI thread (CNoRedraw); the rest is plain.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <string>
#include <string_view>
#include <vector>

#include "configuration/configinterfaces.h"
#include "platform/com/comptr.h"
#include "platform/ui/qt/syscolors.h"

namespace PropTreeDetail {

constexpr int kGrayTextIndex = 17;   // the system grey-text colour index
constexpr COLORREF kErrorColor = RGB(255, 0, 0);
constexpr COLORREF kWhite = 0xFFFFFF;

inline QString Q(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

inline std::u16string U(const QString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

// The attribute's text; empty when it is missing.
std::u16string Attribute(IConfigElement* element, const OLECHAR* name);
bool HasAttribute(IConfigElement* element, const OLECHAR* name);

HRESULT ElementText(IConfigElement* element, std::u16string& text);
HRESULT SetElementText(IConfigElement* element, std::u16string_view text);

// The one element a path selects: kConfigNotFound when none, E_NOINTERFACE for another node.
HRESULT SelectElement(IConfigElement* from, std::u16string_view xpath, ComPtr<IConfigElement>& element);
// Every node a path selects, as IUnknown, in document order.
HRESULT SelectAll(IConfigElement* from, std::u16string_view xpath, std::vector<ComPtr<IUnknown>>& nodes);

// The same node, whichever reference reaches it; false when either is null.
bool SameElement(IConfigElement* a, IConfigElement* b);
// The element's path in its document; empty when it has none.
std::u16string PathOf(IConfigElement* element);

// Redrawing off for a scope.
class CNoRedraw {
public:
    // A widget whose updates are off already (its own or its parent's) is left alone:
    // switching them on afterwards would turn an inherited state into a forced one. A null
    // widget is left alone too.
    explicit CNoRedraw(QWidget* widget) : m_widget(widget), m_switched(widget != nullptr && widget->updatesEnabled())
    {
        if (m_switched)
            widget->setUpdatesEnabled(false);
    }
    ~CNoRedraw()
    {
        if (m_widget && m_switched)
            m_widget->setUpdatesEnabled(true);
    }
    CNoRedraw(const CNoRedraw&) = delete;
    CNoRedraw& operator=(const CNoRedraw&) = delete;

private:
    QPointer<QWidget> m_widget;
    bool m_switched;
};

}   // namespace PropTreeDetail
