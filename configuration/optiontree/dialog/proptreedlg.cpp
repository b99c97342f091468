#include "configuration/optiontree/dialog/proptreedlg.h"

#include <atomic>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTreeWidget>
#include <cmath>
#include <optional>

#include "configuration/html/htmlrenderer.h"
#include "configuration/optiontree/description.h"
#include "configuration/optiontree/dialog/itemstyle.h"
#include "configuration/optiontree/dialog/optiontreeitemgroup.h"
#include "configuration/optiontree/generate.h"
#include "configuration/optiontree/grid/optiontreeitemcheckbox.h"
#include "configuration/optiontree/grid/optiontreecolorpopup.h"
#include "configuration/optiontree/grid/optiontreeitemcolor.h"
#include "configuration/optiontree/grid/optiontreeitemcombobox.h"
#include "configuration/optiontree/grid/optiontreeitemdate.h"
#include "configuration/optiontree/grid/optiontreeitemedit.h"
#include "configuration/optiontree/grid/optiontreeitemipaddress.h"
#include "configuration/optiontree/grid/optiontreeitemspinner.h"
#include "configuration/optiontree/jsglobalfunctionset.h"
#include "configuration/optiontree/scriptsite.h"
#include "configuration/trace/trace.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "configuration/xmlconfigtext.h"
#include "platform/base/ini.h"
#include "platform/base/paths.h"
#include "platform/base/textconv.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "platform/ui/qt/prompt.h"

using XmlConfig::ReadAttribute;
using XmlConfig::WriteAttribute;

namespace PropTreeDetail {

constexpr int kGrayTextIndex = 17;   // the system grey-text colour index
constexpr COLORREF kErrorColor = RGB(255, 0, 0);
constexpr COLORREF kWhite = 0xFFFFFF;

QString Q(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

std::u16string U(const QString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

std::u16string Attribute(IConfigElement* element, const OLECHAR* name)
{
    std::u16string text;
    if (ReadAttribute(element, name, text) != S_OK)
        text.clear();
    return text;
}

bool HasAttribute(IConfigElement* element, const OLECHAR* name)
{
    std::u16string text;
    return ReadAttribute(element, name, text) == S_OK;
}

HRESULT ElementText(IConfigElement* element, std::u16string& text)
{
    CComBSTR value;
    const HRESULT hr = element->GetText(&value);
    if (FAILED(hr))
        return hr;
    text = value ? value.Str() : std::u16string();
    return S_OK;
}

HRESULT SetElementText(IConfigElement* element, std::u16string_view text)
{
    return element->SetText(CComBSTR(text));
}

// The text of a "BSTR" element; E_INVALIDARG for another type.
HRESULT GetStringValue(IConfigElement* element, std::u16string& text)
{
    if (Attribute(element, u"type") != u"BSTR")
        return E_INVALIDARG;
    return ElementText(element, text);
}

HRESULT SetStringValue(IConfigElement* element, std::u16string_view text)
{
    const HRESULT hr = WriteAttribute(element, u"type", u"BSTR");
    if (FAILED(hr))
        return hr;
    return SetElementText(element, text);
}

HRESULT GetBoolValue(IConfigElement* element, bool& value)
{
    if (Attribute(element, u"type") != u"bool")
        return E_INVALIDARG;
    std::u16string text;
    const HRESULT hr = ElementText(element, text);
    if (FAILED(hr))
        return hr;
    value = text == u"true";
    return S_OK;
}

HRESULT GetColorValue(IConfigElement* element, COLORREF& color)
{
    color = 0;
    if (Attribute(element, u"type") != u"RGBQUAD")
        return E_INVALIDARG;
    std::u16string text;
    HRESULT hr = ElementText(element, text);
    if (FAILED(hr))
        return hr;
    XmlConfig::SColor value;
    hr = XmlConfig::ParseColor(text, value);
    if (FAILED(hr))
        return hr;
    color = RGB(value.red, value.green, value.blue);
    return S_OK;
}

HRESULT SelectElement(IConfigElement* from, std::u16string_view xpath, ComPtr<IConfigElement>& element)
{
    element = nullptr;
    ComPtr<IUnknown> found;
    const HRESULT hr = from->SelectSingle(CComBSTR(xpath), &found);
    if (FAILED(hr))
        return hr;
    if (hr != S_OK || !found)
        return kConfigNotFound;
    if (FAILED(found->QueryInterface(&element)) || !element)
        return E_NOINTERFACE;
    return S_OK;
}

// Every node a path selects, as IUnknown, in document order.
HRESULT SelectAll(IConfigElement* from, std::u16string_view xpath, std::vector<ComPtr<IUnknown>>& nodes)
{
    nodes.clear();
    ComPtr<IEnumUnknown> list;
    const HRESULT hr = from->Select(CComBSTR(xpath), &list);
    if (FAILED(hr))
        return hr;
    if (!list)
        return S_OK;
    for (;;) {
        ComPtr<IUnknown> node;
        ULONG fetched = 0;
        if (list->Next(1, &node, &fetched) != S_OK || fetched != 1)
            break;
        nodes.push_back(node);
    }
    return S_OK;
}

std::vector<ComPtr<IConfigElement>> ChildElements(IConfigElement* element, HRESULT& hr)
{
    std::vector<ComPtr<IConfigElement>> children;
    std::vector<ComPtr<IUnknown>> nodes;
    hr = SelectAll(element, u"*", nodes);
    for (const auto& node : nodes) {
        ComPtr<IConfigElement> child;
        if (SUCCEEDED(node->QueryInterface(&child)) && child)
            children.push_back(child);
    }
    return children;
}

bool SameElement(IConfigElement* a, IConfigElement* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    return a == b || a->CompareRef(b) == S_OK;
}

std::u16string PathOf(IConfigElement* element)
{
    CComBSTR path;
    if (FAILED(XmlConfig::GetElementPath(element, &path)) || !path)
        return {};
    return path.Str();
}

// Records, one per builder.
using IUpdate = CPropTreeDlg::IUpdate;

class CNoUpdate : public IUpdate {
public:
    using IUpdate::IUpdate;
    HRESULT Update(bool) override { return S_OK; }
};

class CStringUpdate : public IUpdate {
public:
    using IUpdate::IUpdate;
    HRESULT Update(bool toElement) override
    {
        auto* edit = static_cast<COptionTreeItemEdit*>(m_item);
        if (toElement)
            return SetStringValue(m_element, U(edit->GetWindowText()));
        std::u16string text;
        const HRESULT hr = GetStringValue(m_element, text);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        edit->SetWindowText(Q(text));
        return S_OK;
    }
};

class CComboUpdate : public IUpdate {
public:
    using IUpdate::IUpdate;
    HRESULT Update(bool toElement) override
    {
        auto* box = static_cast<COptionTreeItemComboBox*>(m_item);
        if (toElement) {
            // The selected entry's value: two entries may share a display text.
            const int index = box->GetCurSel();
            if (index >= 0 && size_t(index) < choices.size())
                return SetStringValue(m_element, choices[size_t(index)].value);
            return SetStringValue(m_element, U(box->GetWindowText()));
        }
        std::u16string text;
        const HRESULT hr = GetStringValue(m_element, text);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        // The entry that holds exactly this value, as the builder chose it: a prefix search
        // by display text would pick "Pelco D" for the value of an entry shown as "Pelco".
        // It serves only a value that no entry holds.
        for (size_t i = 0; i < choices.size(); ++i) {
            if (choices[i].value == text) {
                box->SetCurSel(int(i));
                return S_OK;
            }
        }
        if (!text.empty())
            box->SelectString(Q(text));
        return S_OK;
    }
    std::vector<XmlConfig::SChoice> choices;   // in list order
};

class CCheckUpdate : public IUpdate {
public:
    using IUpdate::IUpdate;
    HRESULT Update(bool toElement) override
    {
        auto* box = static_cast<COptionTreeItemCheckBox*>(m_item);
        if (toElement) {
            const HRESULT hr = WriteAttribute(m_element, u"type", u"bool");
            if (FAILED(hr))
                return hr;
            return SetElementText(m_element, box->IsChecked() ? u"true" : u"false");
        }
        bool value = false;
        const HRESULT hr = GetBoolValue(m_element, value);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        box->SetChecked(value ? TRUE : FALSE);
        return S_OK;
    }
};

class CIpUpdate : public IUpdate {
public:
    using IUpdate::IUpdate;
    HRESULT Update(bool toElement) override
    {
        auto* ip = static_cast<COptionTreeItemIPAddress*>(m_item);
        if (toElement)
            return SetElementText(m_element, U(ip->GetWindowText()));
        std::u16string text;
        const HRESULT hr = ElementText(m_element, text);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        ip->SetWindowText(Q(text));
        return S_OK;
    }
};

class CColorUpdate : public IUpdate {
public:
    using IUpdate::IUpdate;
    HRESULT Update(bool toElement) override
    {
        auto* item = static_cast<COptionTreeItemColor*>(m_item);
        if (toElement) {
            const COLORREF c = item->GetColor();
            const XmlConfig::SColor color{BYTE(c & 0xFF), BYTE((c >> 8) & 0xFF), BYTE((c >> 16) & 0xFF)};
            const HRESULT hr = SetElementText(m_element, XmlConfig::FormatColor(color));
            if (FAILED(hr))
                return hr;
            return WriteAttribute(m_element, u"type", u"RGBQUAD");
        }
        COLORREF color = 0;
        const HRESULT hr = GetColorValue(m_element, color);
        item->SetColor(color);
        return hr;
    }
};

class CDateUpdate : public IUpdate {
public:
    CDateUpdate(CPropTreeDlg* dialog, IConfigElement* element, COptionTreeItem* item, bool date)
        : IUpdate(dialog, element, item), isDate(date)
    {
    }
    HRESULT Update(bool toElement) override
    {
        auto* picker = static_cast<COptionTreeItemDate*>(m_item);
        if (toElement) {
            const std::u16string text = U(picker->GetWindowText());
            HRESULT hr = SetElementText(m_element, text);
            if (FAILED(hr))
                return hr;
            // The attributes come from the value; a text that is no date or time leaves them.
            hr = isDate ? XmlConfig::WriteDateElement(m_element, text) : XmlConfig::WriteTimeElement(m_element, text);
            return hr == E_INVALIDARG ? S_OK : hr;
        }
        std::u16string text;
        const HRESULT hr = ElementText(m_element, text);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        picker->SetWindowText(Q(text));
        return S_OK;
    }
    bool isDate;
};

class CIntegerUpdate : public IUpdate {
public:
    CIntegerUpdate(CPropTreeDlg* dialog, IConfigElement* element, COptionTreeItem* item,
                   XmlConfig::SDigitDescriptor digits)
        : IUpdate(dialog, element, item), m_digits(digits)
    {
    }
    HRESULT Update(bool toElement) override
    {
        auto* spin = static_cast<COptionTreeItemSpinner*>(m_item);
        if (toElement) {
            double value = 0;
            if (!spin->GetValue(&value))
                return TRACE_FAILED_CHECK(bRes, E_UNEXPECTED);
            return SetElementText(m_element, XmlConfig::FormatNumber(m_digits, value));
        }
        std::u16string text;
        if (FAILED(ElementText(m_element, text)))
            text.clear();
        spin->SetValue(XmlConfig::ReadLeadingNumber(text));
        return S_OK;
    }

private:
    XmlConfig::SDigitDescriptor m_digits;
};

class CRealUpdate : public IUpdate {
public:
    using IUpdate::IUpdate;
    HRESULT Update(bool toElement) override
    {
        auto* edit = static_cast<COptionTreeItemEdit*>(m_item);
        if (toElement) {
            const std::u16string text = U(edit->GetWindowText());
            double value = 0;
            const bool valid = XmlConfig::ParseDecimal(text, value);
            // An item without a mark needs no clearing (that would only repaint it).
            // A mark of the item's rule is the rule check's to clear, not this one's.
            CPropTreeDlg* dialog = GetDialogByItem(m_item);
            if (dialog != nullptr && (!valid || dialog->HasError(m_item, PropTreeIds::kStrBadReal)))
                dialog->MarkItemError(m_item, !valid, PropTreeIds::kStrBadReal);
            return valid ? SetElementText(m_element, text) : S_OK;
        }
        std::u16string text;
        const HRESULT hr = ElementText(m_element, text);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        edit->SetWindowText(Q(text));
        return S_OK;
    }
};

HRESULT LinkText(IConfigElement* element, std::u16string& text)
{
    if (XmlConfig::GetDescriptionText(element, u"summary", text) == S_OK && !text.empty())
        return S_OK;
    return ElementText(element, text);
}

class CLinkUpdate : public IUpdate {
public:
    using IUpdate::IUpdate;
    HRESULT Update(bool toElement) override
    {
        if (toElement)
            return S_OK;
        std::u16string text;
        const HRESULT hr = LinkText(m_element, text);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        static_cast<COptionTreeItemHyperLink*>(m_item)->SetLinkText(Q(text));
        return S_OK;
    }
};

}   // namespace PropTreeDetail

using namespace PropTreeDetail;

// The change depth as a scope: every way out of a change decrements it.
class CPropTreeDlg::CChangeScope {
public:
    explicit CChangeScope(CPropTreeDlg& dialog) : m_dialog(dialog)
    {
        ++m_dialog.m_changeDepth;
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~CChangeScope()
    {
        QGuiApplication::restoreOverrideCursor();
        --m_dialog.m_changeDepth;
    }
    CChangeScope(const CChangeScope&) = delete;
    CChangeScope& operator=(const CChangeScope&) = delete;

private:
    CPropTreeDlg& m_dialog;
};

namespace {

// Redrawing off for a scope.
class CNoRedraw {
public:
    // A widget whose updates are off already (its own or its parent's) is left alone:
    // switching them on afterwards would turn an inherited state into a forced one.
    explicit CNoRedraw(QWidget* widget) : m_widget(widget), m_switched(widget->updatesEnabled())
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

}   // namespace

// --- records -------------------------------------------------------------------------

CPropTreeDlg::IUpdate::IUpdate(CPropTreeDlg* dialog, IConfigElement* element, COptionTreeItem* item)
    : m_element(element), m_item(item), m_dialog(dialog)
{
    if (item != nullptr)
        item->SetDataElement(element);
}

bool CPropTreeDlg::IUpdate::HasChanged()
{
    if (!m_element)
        return false;
    CComBSTR before;
    HRESULT hr = m_element->GetXml(&before);
    if (FAILED(hr))
        return TRACE_FAILED_HR_AS(hr, false);
    (void)Update(true);
    CComBSTR after;
    hr = m_element->GetXml(&after);
    if (FAILED(hr))
        return TRACE_FAILED_HR_AS(hr, false);
    return before.View() != after.View();
}

// --- grid ------------------------------------------------------------------------------

void CPropTreeDlg::COptionTreeCtrlEx::OnItemNotify(int code, COptionTreeItem* item)
{
    if (code != OptionTree::kNotifyCommitted || item == nullptr || item->GetID() == 0 || m_dialog == nullptr)
        return;
    const UINT id = item->GetID();
    const unsigned generation = GetItemGeneration();
    QPointer<CPropTreeDlg> dialog(m_dialog);
    QMetaObject::invokeMethod(
        m_dialog,
        [dialog, id, generation] {
            if (dialog)
                dialog->OnTreeItemChanged(id, generation);
        },
        Qt::QueuedConnection);
}

namespace PropTreeModalEdit {
// Set by the control's library whenever it makes a control (any thread), read on the GUI thread.
std::atomic<ModalEditRunner> g_runner{nullptr};
}   // namespace PropTreeModalEdit

void SetModalEditRunner(ModalEditRunner runner)
{
    PropTreeModalEdit::g_runner = runner;
}

CPropTreeDlg* GetDialogByItem(COptionTreeItem* item)
{
    COptionTreeCtrl* grid = item != nullptr ? item->GetGrid() : nullptr;
    if (grid == nullptr) {
        (void)TRACE_FAILED_CHECK(pOptionTreeCtrl, E_POINTER);
        return nullptr;
    }
    auto* ex = dynamic_cast<CPropTreeDlg::COptionTreeCtrlEx*>(grid);
    if (ex == nullptr) {
        (void)TRACE_FAILED_CHECK(pOptionTreeCtrlEx, E_POINTER);
        return nullptr;
    }
    if (ex->Dialog() == nullptr) {
        (void)TRACE_FAILED_CHECK(pPropTreeDlg, E_POINTER);
        return nullptr;
    }
    return ex->Dialog();
}

// --- life ------------------------------------------------------------------------------

CPropTreeDlg::CPropTreeDlg(HMODULE module, QWidget* parent)
    : CResDialog(module, PropTreeIds::kDialog, parent), m_grid(std::make_unique<COptionTreeCtrlEx>(this))
{
    m_tree = Register(PropTreeIds::kNavigation, new QTreeWidget(this));
    m_tree->setHeaderHidden(true);
    m_tree->hide();
    QObject::connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (current != nullptr && m_initialized) {
            const QString path = current->data(0, Qt::UserRole).toString();
            (void)LookAt(reinterpret_cast<const OLECHAR*>(path.utf16()));
        }
    });
    if (QSize size = TemplateSize(); size.isValid())
        resize(size);
    else
        resize(400, 300);
}

CPropTreeDlg::~CPropTreeDlg()
{
    OnDestroy();
    // The grid goes first: its items hold the elements the records also hold.
    m_records.clear();
    m_grid.reset();
    m_appends.clear();
    if (m_site)
        (void)m_site->Close();
}

BOOL CPropTreeDlg::OnInitDialog()
{
    CResDialog::OnInitDialog();
    if (FAILED(InitializeScripts()))
        (void)TRACE_FAILED_CHECK(InitializeScripts, E_FAIL);
    m_grid->Create(OptionTree::kStyleChild | OptionTree::kStyleVisible, rect(), this, PropTreeIds::kGridOptions,
                   PropTreeIds::kGridId);
    m_tree->setVisible(m_navigation);
    Layout();
    ReadPreferences();
    {
        CNoRedraw off(this);
        if (m_root) {
            (void)RefillTree();
            (void)RebuildItems();
        }
    }
    m_initialized = true;
    return TRUE;
}

void CPropTreeDlg::Layout()
{
    const QRect area = rect();
    if (m_navigation) {
        const int width = std::min(Units().ToPixelsX(96), area.width() / 2);
        m_tree->setGeometry(0, 0, width, area.height());
        m_grid->setGeometry(width, 0, area.width() - width, area.height());
    } else {
        m_grid->setGeometry(area);
    }
    FollowSplitter();
}

void CPropTreeDlg::resizeEvent(QResizeEvent* event)
{
    CResDialog::resizeEvent(event);
    Layout();
}

void CPropTreeDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter and Escape neither accept nor close the embedded dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    CResDialog::keyPressEvent(event);
}

void CPropTreeDlg::OnDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    if (m_initialized)
        (void)UpdateConfigElement(true);
    if (m_tree != nullptr)
        m_tree->clear();
    if (m_site)
        (void)m_site->Close();
}

HRESULT CPropTreeDlg::InitializeScripts()
{
    if (m_site)
        return S_FALSE;
    auto site = std::make_unique<ScriptSite::CScriptSite>();
    const HRESULT hr = OptionTree::InitializeRuleScripts(*site, m_functions);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    m_site = std::move(site);
    return S_OK;
}

std::string CPropTreeDlg::PreferencesPath()
{
    return JoinPath(JoinPath(AppDataFolder(), "Quorvel/Marnholt"), "CommonSettings.ini");
}

void CPropTreeDlg::ReadPreferences()
{
    const std::string path = PreferencesPath();
    m_preferences = 0;
    if (GetPrivateProfileString("XmlConfig", "CollapseSiblings", "false", path) == "true")
        m_preferences |= PropTreeIds::kPrefCollapseSiblings;
    if (GetPrivateProfileString("XmlConfig", "ExpandModalEdits", "false", path) == "true")
        m_preferences |= PropTreeIds::kPrefExpandModalEdits;
}

QString CPropTreeDlg::Message(UINT id) const
{
    QString text = Module() != nullptr ? ModuleString(id) : QString();
    if (!text.isEmpty())
        return text;
    switch (id) {
    case PropTreeIds::kStrRemove:
        return QStringLiteral("Remove current element");
    case PropTreeIds::kStrRuleFailed:
        return QStringLiteral("The field value does not correspond to the set criteria");
    case PropTreeIds::kStrBadReal:
        return QStringLiteral("Incorrect format of the fractional number");
    default:
        return {};
    }
}

// --- documents and views ---------------------------------------------------------------

HRESULT CPropTreeDlg::SetConfigRoot(IConfigRoot* root, const OLECHAR* path)
{
    m_shown = nullptr;
    if (root == nullptr)
        return S_OK;
    m_root = nullptr;
    const HRESULT hr = root->GetRootElement(&m_root);
    if (FAILED(hr) || !m_root)
        return TRACE_FAILED_HR_AS(hr, FAILED(hr) ? hr : E_FAIL);
    if (m_initialized)
        (void)RefillTree();
    return LookAt(path != nullptr ? path : u".");
}

HRESULT CPropTreeDlg::LookAt(const OLECHAR* xpath)
{
    if (!m_root)
        return TRACE_FAILED_CHECK(m_spRootElement, E_UNEXPECTED);
    ComPtr<IConfigElement> element;
    const HRESULT hr = SelectElement(m_root, xpath != nullptr ? xpath : u".", element);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    m_shown = element;
    if (m_initialized || m_grid->IsCreated())
        return RebuildItems();
    return S_OK;
}

HRESULT CPropTreeDlg::RebuildItems()
{
    CNoRedraw off(this);
    DeleteChildItems(nullptr);
    m_records.clear();
    m_grid->DeleteAllItems();
    m_errors.clear();
    m_appends.clear();
    HRESULT hr = S_OK;
    if (m_shown) {
        hr = Popullate(m_shown, nullptr);
        (void)AdjustSplitter();
    }
    m_grid->UpdateLayout();
    m_grid->RefreshList();
    update();
    return hr;
}

HRESULT CPropTreeDlg::AdjustSplitter()
{
    if (!m_shown)
        return TRACE_FAILED_CHECK(m_spConfigElement, E_POINTER);
    m_splitterPercent = -1;
    std::u16string text = Attribute(m_shown, u"splitter");
    if (text.empty())
        return S_FALSE;
    const bool percent = text.back() == u'%';
    std::u16string digits;
    for (char16_t c : text)
        if (c != u'%')
            digits.push_back(c);
    // A decimal integer read as the C library reads one: leading digits, none reads 0.
    long long n = 0;
    size_t i = 0;
    bool negative = false;
    while (i < digits.size() && (digits[i] == u' ' || digits[i] == u'\t'))
        ++i;
    if (i < digits.size() && (digits[i] == u'-' || digits[i] == u'+'))
        negative = digits[i++] == u'-';
    for (; i < digits.size() && digits[i] >= u'0' && digits[i] <= u'9' && n < 1000000; ++i)
        n = n * 10 + (digits[i] - u'0');
    const int value = int(negative ? -n : n);
    const bool asPercent = percent && value <= 100;
    m_grid->SetSplitterPosition(value, asPercent ? TRUE : FALSE);
    m_splitterPercent = asPercent ? value : -1;
    m_splitterAt = m_grid->GetSplitterPosition();
    return S_OK;
}

void CPropTreeDlg::FollowSplitter()
{
    if (m_splitterPercent < 0 || !m_grid->IsCreated())
        return;
    // A splitter elsewhere than the percentage put it was moved by the user: it stays.
    if (m_grid->GetSplitterPosition() != m_splitterAt) {
        m_splitterPercent = -1;
        return;
    }
    m_grid->SetSplitterPosition(m_splitterPercent, TRUE);
    m_splitterAt = m_grid->GetSplitterPosition();
}

HRESULT CPropTreeDlg::RefillTree()
{
    CNoRedraw off(m_tree);
    const QSignalBlocker block(m_tree);
    m_tree->clear();
    // A hidden navigation tree is not kept: nobody can see or select its entries.
    if (!m_root || !m_navigation)
        return S_OK;
    const HRESULT hr = FillTreeRec(m_tree->invisibleRootItem(), m_root);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    if (m_tree->topLevelItemCount() > 0)
        m_tree->topLevelItem(0)->setExpanded(true);
    return S_OK;
}

HRESULT CPropTreeDlg::FillTreeRec(QTreeWidgetItem* parent, IConfigElement* element)
{
    if (Attribute(element, u"hidden") == u"true" || !Attribute(element, u"type").empty() ||
        !Attribute(element, u"do").empty() || !Attribute(element, u"add").empty() ||
        !Attribute(element, u"dependson").empty())
        return S_FALSE;
    std::u16string name;
    HRESULT hr = GetName(element, name);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    auto* entry = new QTreeWidgetItem(parent);
    entry->setText(0, Q(name));
    entry->setData(0, Qt::UserRole, Q(PathOf(element)));
    auto children = ChildElements(element, hr);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    for (const auto& child : children) {
        hr = FillTreeRec(entry, child);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
    }
    return S_OK;
}

HRESULT CPropTreeDlg::UpdateTree()
{
    QTreeWidgetItem* selected = m_tree->currentItem();
    const QString path = selected != nullptr ? selected->data(0, Qt::UserRole).toString() : QString();
    HRESULT hr = RefillTree();
    if (selected == nullptr)
        return hr;
    const QSignalBlocker block(m_tree);
    QTreeWidgetItemIterator it(m_tree);
    for (; *it != nullptr; ++it) {
        if ((*it)->data(0, Qt::UserRole).toString() == path) {
            m_tree->setCurrentItem(*it);
            return hr;
        }
    }
    m_tree->setCurrentItem(nullptr);
    return hr;
}

HRESULT CPropTreeDlg::GetName(IConfigElement* element, std::u16string& name)
{
    return XmlConfig::GetDisplayName(element, name);
}

const std::vector<ComPtr<IConfigElement>>* CPropTreeDlg::AppendsOf(const std::u16string& path) const
{
    const auto found = m_appends.find(path);
    return found != m_appends.end() ? &found->second : nullptr;
}

// --- building --------------------------------------------------------------------------

COptionTreeItem* CPropTreeDlg::Insert(COptionTreeItem* item, COptionTreeItem* parent)
{
    COptionTreeItem* inserted = m_grid->InsertItem(item, parent);
    if (inserted == nullptr) {
        delete item;
        (void)TRACE_FAILED_CHECK(pOptionTreeItem, E_UNEXPECTED);
        return nullptr;
    }
    return inserted;
}

HRESULT CPropTreeDlg::AddRecord(std::unique_ptr<IUpdate> record)
{
    m_records.push_back(std::move(record));
    return S_OK;
}

void CPropTreeDlg::DropItem(COptionTreeItem* item)
{
    while (COptionTreeItem* child = item->GetChild())
        DropItem(child);
    RemoveRecordsOf(item);
    m_errors.erase(item->GetID());
    m_grid->DeleteItem(item);
}

void CPropTreeDlg::RemoveRecordsOf(COptionTreeItem* item)
{
    std::erase_if(m_records, [item](const std::unique_ptr<IUpdate>& r) { return r->Item() == item; });
}

CPropTreeDlg::IUpdate* CPropTreeDlg::RecordOf(COptionTreeItem* item) const
{
    for (const auto& record : m_records)
        if (record->Item() == item)
            return record.get();
    return nullptr;
}

HRESULT CPropTreeDlg::Popullate(IConfigElement* element, COptionTreeItem* parent)
{
    HRESULT hr = S_OK;
    auto children = ChildElements(element, hr);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    for (const auto& child : children) {
        hr = InsertElement(child, parent);
        if (FAILED(hr))
            return hr;   // the later siblings of a failing element are not shown
    }
    return S_OK;
}

// The builders, one per role and type, as a friend of the dialog.
class PropTreeBuild {
public:
    PropTreeBuild(CPropTreeDlg& dialog, IConfigElement* element, COptionTreeItem* parent)
        : d(dialog), e(element), p(parent)
    {
    }

    // Inserts item, sets the common properties; on failure the item leaves the grid again.
    HRESULT Begin(COptionTreeItem* item)
    {
        m_item = d.Insert(item, p);
        if (m_item == nullptr)
            return E_UNEXPECTED;
        const HRESULT hr = d.SetCommonProperties(m_item, e);
        if (FAILED(hr))
            return Fail(hr);
        return S_OK;
    }
    // A builder that fails after inserting its item takes it out again: an item without
    // record would drop every edit.
    HRESULT Fail(HRESULT hr)
    {
        if (m_item != nullptr) {
            d.DropItem(m_item);
            m_item = nullptr;
        }
        return TRACE_FAILED_HR(hr);
    }
    HRESULT Finish(std::unique_ptr<CPropTreeDlg::IUpdate> record) { return d.AddRecord(std::move(record)); }

    HRESULT String()
    {
        auto* item = new COptionTreeItemEdit;
        HRESULT hr = Begin(item);
        if (FAILED(hr))
            return hr;
        std::u16string text;
        hr = GetStringValue(e, text);
        if (FAILED(hr))
            return Fail(hr);
        const bool password = Attribute(e, u"password") == u"true";
        if (!item->CreateEditor(password ? 0x44B : 0x4B))
            return Fail(E_UNEXPECTED);
        item->SetWindowText(Q(text));
        return Finish(std::make_unique<CStringUpdate>(&d, e, item));
    }

    HRESULT Real()
    {
        auto* item = new COptionTreeItemEdit;
        HRESULT hr = Begin(item);
        if (FAILED(hr))
            return hr;
        std::u16string text;
        hr = ElementText(e, text);
        if (FAILED(hr))
            return Fail(hr);
        if (!item->CreateEditor(0) || !item->SetValidationPattern(PropTreeIds::kRealNumberPattern))
            return Fail(E_UNEXPECTED);
        item->SetWindowText(Q(text));
        return Finish(std::make_unique<CRealUpdate>(&d, e, item));
    }

    HRESULT Integer(XmlConfig::SDigitDescriptor digits, const XmlConfig::SNumberRange& range)
    {
        auto* item = new COptionTreeItemSpinner;
        HRESULT hr = Begin(item);
        if (FAILED(hr))
            return hr;
        std::u16string text;
        if (FAILED(ElementText(e, text)))
            text.clear();
        if (!item->CreateEditor(0x400, XmlConfig::ReadLeadingNumber(text), range.min, range.max))
            return Fail(TRACE_FAILED_CHECK(bRes, E_UNEXPECTED));
        item->SetStep(range.step);
        return Finish(std::make_unique<CIntegerUpdate>(&d, e, item, digits));
    }

    HRESULT CheckBox()
    {
        auto* item = new COptionTreeItemCheckBox;
        HRESULT hr = Begin(item);
        if (FAILED(hr))
            return hr;
        bool value = false;
        hr = GetBoolValue(e, value);
        if (FAILED(hr))
            return Fail(hr);
        if (!item->CreateEditor(value ? TRUE : FALSE, 0x400))
            return Fail(E_UNEXPECTED);
        return Finish(std::make_unique<CCheckUpdate>(&d, e, item));
    }

    HRESULT Ip()
    {
        auto* item = new COptionTreeItemIPAddress;
        HRESULT hr = Begin(item);
        if (FAILED(hr))
            return hr;
        std::u16string text;
        hr = ElementText(e, text);
        if (FAILED(hr))
            return Fail(hr);
        if (!item->CreateEditor(2027))
            return Fail(E_UNEXPECTED);
        item->SetWindowText(Q(text));
        return Finish(std::make_unique<CIpUpdate>(&d, e, item));
    }

    HRESULT DateOrTime(bool date)
    {
        auto* item = new COptionTreeItemDate;
        HRESULT hr = Begin(item);
        if (FAILED(hr))
            return hr;
        std::u16string text;
        hr = ElementText(e, text);
        if (FAILED(hr))
            return Fail(hr);
        if (!item->CreateEditor(date ? "yyyy-MM-dd" : nullptr, date ? 0 : COptionTreeItemDate::kStyleTime))
            return Fail(TRACE_FAILED_CHECK(bRes, E_FAIL));
        item->SetWindowText(Q(text));
        return Finish(std::make_unique<CDateUpdate>(&d, e, item, date));
    }

    HRESULT Color()
    {
        auto* item = new COptionTreeItemColor;
        HRESULT hr = Begin(item);
        if (FAILED(hr))
            return hr;
        COLORREF color = 0;
        hr = GetColorValue(e, color);
        if (FAILED(hr))
            return Fail(hr);
        // The popup's "Automatic" is black, whatever the item shows.
        if (!item->CreateEditor(2027, color, 0))
            return Fail(TRACE_FAILED_CHECK(bRes, E_FAIL));
        return Finish(std::make_unique<CColorUpdate>(&d, e, item));
    }

    HRESULT Hyperlink()
    {
        auto* item = new COptionTreeItemHyperLink;
        HRESULT hr = Begin(item);
        if (FAILED(hr))
            return hr;
        std::u16string text;
        hr = LinkText(e, text);
        if (FAILED(hr))
            return Fail(hr);
        if (!item->CreateEditor(0x40200, Q(text), 0, 0xFF0000, 0))
            return Fail(E_UNEXPECTED);
        item->SetLinkHandler(&d);
        return Finish(std::make_unique<CLinkUpdate>(&d, e, item));
    }

    HRESULT ComboBox()
    {
        auto* item = new COptionTreeItemComboBox;
        HRESULT hr = Begin(item);
        if (FAILED(hr))
            return hr;
        std::u16string text;
        hr = GetStringValue(e, text);
        if (FAILED(hr))
            return Fail(hr);
        if (!item->CreateEditor(0))
            return Fail(E_UNEXPECTED);
        std::vector<XmlConfig::SChoice> choices;
        hr = XmlConfig::ReadChoices(e, choices);
        if (FAILED(hr))
            return Fail(hr);
        auto record = std::make_unique<CComboUpdate>(&d, e, item);
        for (const auto& choice : choices)
            item->AddString(Q(choice.display));
        record->choices = choices;
        bool writeBack = false;
        const size_t chosen = XmlConfig::SelectChoice(choices, text, writeBack);
        if (chosen != size_t(-1))
            item->SetCurSel(int(chosen));
        CPropTreeDlg::IUpdate* kept = record.get();
        hr = Finish(std::move(record));
        if (writeBack && chosen != size_t(-1))
            (void)kept->Update(true);
        return hr;
    }

    HRESULT Group(DWORD flags)
    {
        auto* item = new COptionTreeItemGroup(&d);
        HRESULT hr = Begin(item);
        if (FAILED(hr))
            return hr;
        hr = item->Init(e, flags);   // its own extra handler replaces the dialog's
        if (FAILED(hr))
            return Fail(hr);
        // A failing child stops the group's building there; the group and the children
        // built before it stay, with their records, and the failure goes up.
        const HRESULT built = d.Popullate(e, item);
        hr = Finish(std::make_unique<CNoUpdate>(&d, e, item));
        item->RefreshSummary();
        item->SetExpanded(Attribute(e, u"expand") == u"true" ? TRUE : FALSE);
        return FAILED(built) ? built : hr;
    }

    HRESULT SystemTime()
    {
        auto* item = new COptionTreeItem;
        HRESULT hr = Begin(item);
        if (FAILED(hr))
            return hr;
        for (const auto& [name, date] : {std::pair{u"date", true}, std::pair{u"time", false}}) {
            ComPtr<IConfigElement> child;
            if (SUCCEEDED(SelectElement(e, name, child)) && child) {
                PropTreeBuild sub(d, child, item);
                hr = sub.DateOrTime(date);
                if (FAILED(hr))
                    return Fail(hr);
            }
        }
        return Finish(std::make_unique<CNoUpdate>(&d, e, item));
    }

    HRESULT Generic(const std::u16string& dependsOn)
    {
        std::vector<ComPtr<IConfigElement>> items;
        const HRESULT hr = XmlConfig::GenerateGroupItems(e, items);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        (void)dependsOn;
        for (const auto& child : items) {
            const HRESULT child_hr = d.InsertElement(child, p);
            if (FAILED(child_hr))
                (void)TRACE_FAILED_HR(child_hr);   // generation goes on with the next copy
        }
        return S_OK;
    }

    HRESULT Appender(const std::u16string& add)
    {
        ComPtr<IConfigElement> target;
        const HRESULT hr = SelectElement(e, add, target);
        if (FAILED(hr))
            return hr;
        return d.RegisterAppend(PathOf(target), e);
    }

    HRESULT Action()
    {
        std::vector<ComPtr<IUnknown>> nodes;
        const HRESULT hr = SelectAll(e, Attribute(e, u"in"), nodes);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        for (const auto& node : nodes) {
            ComPtr<IConfigElement> target;
            if (FAILED(node->QueryInterface(&target)) || !target)
                return TRACE_FAILED_CHECK(spConfigElement, S_FALSE);
            (void)d.RegisterAppend(PathOf(target), e);
        }
        return S_OK;
    }

private:
    CPropTreeDlg& d;
    IConfigElement* e;
    COptionTreeItem* p;
    COptionTreeItem* m_item = nullptr;
};

HRESULT CPropTreeDlg::RegisterAppend(const std::u16string& path, IConfigElement* element)
{
    auto& list = m_appends[path];
    for (const auto& known : list) {
        if (known.Get() == element || SameElement(known, element))
            return TRACE_FAILED_CHECK(m_vAppends[szPath].insert(CComPtr<IConfigElement>(pConfigElement)).second,
                                      S_FALSE);
    }
    list.emplace_back(element);
    return S_OK;
}

HRESULT CPropTreeDlg::InsertElement(IConfigElement* element, COptionTreeItem* parent)
{
    using XmlConfig::EElementRole;
    PropTreeBuild build(*this, element, parent);
    HRESULT hr = S_OK;
    switch (XmlConfig::GetElementRole(element)) {
    case EElementRole::Hidden:
    case EElementRole::Ignored:
    case EElementRole::NoItem:
        return S_OK;
    case EElementRole::EditGroup:
        hr = build.Group(COptionTreeItemGroup::kFlagCustom);
        break;
    case EElementRole::GeneratedGroup:
        hr = build.Generic(Attribute(element, u"dependson"));
        break;
    case EElementRole::Appender:
        hr = build.Appender(Attribute(element, u"add"));
        break;
    case EElementRole::Action:
        hr = build.Action();
        break;
    case EElementRole::Group:
        hr = build.Group(0);
        break;
    case EElementRole::Value: {
        const std::u16string type = Attribute(element, u"type");
        const auto digits = XmlConfig::SDigitDescriptor::FromTypeName(type);
        if (digits.IsNumeric()) {
            const auto range = XmlConfig::GetNumberRange(element, digits);
            hr = XmlConfig::IsSpinItem(digits, range) ? build.Integer(digits, range) : build.Real();
        } else if (type == u"BSTR") {
            hr = HasAttribute(element, u"lookup") ? build.ComboBox() : build.String();
        } else if (type == u"bool") {
            hr = build.CheckBox();
        } else if (type == u"IP") {
            hr = build.Ip();
        } else if (type == u"SYSTEMTIME") {
            hr = build.SystemTime();
        } else if (type == u"RGBQUAD") {
            hr = build.Color();
        } else if (type == u"URL") {
            hr = build.Hyperlink();
        }
        break;
    }
    }
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    if (m_changeDepth != 0 && HasAttribute(element, u"formula"))
        return ApplyFormula(element);
    return hr;
}

HRESULT CPropTreeDlg::SetCommonProperties(COptionTreeItem* item, IConfigElement* element)
{
    std::u16string label;
    HRESULT hr = XmlConfig::GetItemLabel(element, label);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    item->SetLabel(Q(label));
    const std::u16string readOnly = Attribute(element, u"readonly");
    if (!readOnly.empty()) {
        bool flag = readOnly == u"true";
        if (readOnly != u"true" && readOnly != u"false") {
            VARIANT result;
            VariantInit(&result);
            hr = EvalScript(readOnly, element, &result, false);
            if (FAILED(hr))
                return TRACE_FAILED_HR(hr);
            const bool isBool = result.vt == VT_BOOL;
            flag = isBool && result.boolVal == VARIANT_TRUE;
            VariantClear(&result);
            if (!isBool)
                return TRACE_FAILED_CHECK(VT_BOOL == varResult.vt, E_UNEXPECTED);
        }
        item->SetReadOnly(flag ? TRUE : FALSE);
    }
    if (Attribute(element, u"removable") == u"true")
        item->SetExtraHandler(this);
    hr = ApplyStyles(item, element);
    if (FAILED(hr))
        return hr;
    std::u16string info;
    (void)XmlConfig::GetDescriptionText(element, u"info", info);
    item->SetInfoText(Q(XmlConfig::UnescapeEntities(info)));
    return S_OK;
}

HRESULT CPropTreeDlg::ApplyStyles(COptionTreeItem* item, IConfigElement* element)
{
    int depth = 0;
    for (COptionTreeItem* up = item->GetParent(); up != nullptr && up != m_grid->GetRootItem(); up = up->GetParent())
        ++depth;
    ++depth;   // the grid's root counts as an ancestor
    const int grey = ((255 - 10 * depth) % 256 + 256) % 256;
    item->SetLabelBackgroundColor(RGB(BYTE(grey), BYTE(grey), BYTE(grey)));
    item->SetLabelColor(grey <= 64 ? kWhite : 0);
    if (dynamic_cast<COptionTreeItemGroup*>(item) != nullptr)
        item->SetTextColor(OptionTreeSysColor(kGrayTextIndex));
    const std::u16string style = Attribute(element, u"style");
    if (style.empty())
        return S_FALSE;
    ComPtr<IConfigElement> source;
    HRESULT hr = SelectElement(element, style, source);
    if (hr == E_NOINTERFACE)
        return TRACE_FAILED_CHECK(spConfigElement, E_NOINTERFACE);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    ApplyStyleElement(item, source);
    return S_OK;
}

HRESULT CPropTreeDlg::ApplyFormula(IConfigElement* element)
{
    const std::u16string formula = Attribute(element, u"formula");
    ComPtr<IConfigElement> source;
    if (SUCCEEDED(SelectElement(element, formula, source)) && source) {
        // The merge takes its right side apart: a copy keeps the source element whole.
        ComPtr<IConfigElement> copy;
        HRESULT hr = source->Clone(&copy);
        if (FAILED(hr) || !copy)
            return TRACE_FAILED_HR_AS(hr, FAILED(hr) ? hr : E_FAIL);
        hr = XmlConfig::CXmlConfig::Merge(element, copy, 1);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
    } else {
        CComBSTR value;
        if (SUCCEEDED(element->ValueOf(CComBSTR(formula), &value))) {
            const HRESULT hr = element->SetText(value ? BSTR(value) : CComBSTR(u"").operator BSTR());
            if (FAILED(hr))
                return TRACE_FAILED_HR(hr);
        }
    }
    if (COptionTreeItem* item = FindItem(element))
        if (IUpdate* record = RecordOf(item))
            (void)record->Update(false);
    return S_OK;
}

// --- values and changes ----------------------------------------------------------------

HRESULT CPropTreeDlg::UpdateConfigElement(bool toElement)
{
    HRESULT first = S_OK;
    // Every record is updated; the first failure is the answer.
    for (size_t i = 0; i < m_records.size(); ++i) {
        const HRESULT hr = m_records[i]->Update(toElement);
        if (FAILED(hr) && SUCCEEDED(first))
            first = TRACE_FAILED_HR(hr);
    }
    if (!toElement)
        Refresh();
    return first;
}

bool CPropTreeDlg::HasItemChanged(COptionTreeItem* item)
{
    IUpdate* record = RecordOf(item);
    return record != nullptr && record->HasChanged();
}

void CPropTreeDlg::Refresh()
{
    if (m_grid && m_grid->IsCreated()) {
        m_grid->UpdateLayout();
        m_grid->RefreshList();
    }
}

void CPropTreeDlg::OnTreeItemChanged(UINT itemId, unsigned generation)
{
    if (!m_initialized || generation != m_grid->GetItemGeneration())
        return;
    COptionTreeItem* item = m_grid->FindItemById(itemId);
    if (item == nullptr || !HasItemChanged(item))
        return;
    item->Commit();
    HRESULT hr = UpdateConfigElement(true);
    if (FAILED(hr)) {
        (void)TRACE_FAILED_HR(hr);
        return;
    }
    // The rule check or the change may rebuild items: work by id from here on.
    if (SatisfiesRestrictions(item, false)) {
        MarkItemError(item, false, PropTreeIds::kStrRuleFailed);
        NotifyChange(item);
    } else {
        MarkItemError(item, true, PropTreeIds::kStrRuleFailed);
    }
    // A decimal-format mark stays while its text is no number: the write above has just
    // renewed or cleared it, and the other item's rule does not decide it.
    std::vector<UINT> others;
    for (const auto& [id, message] : m_errors)
        if (id != itemId && message != PropTreeIds::kStrBadReal)
            others.push_back(id);
    for (UINT id : others) {
        if (generation != m_grid->GetItemGeneration()) {
            m_errors.clear();
            break;
        }
        COptionTreeItem* other = m_grid->FindItemById(id);
        if (other == nullptr) {
            m_errors.erase(id);
            continue;
        }
        if (m_errors.count(id) != 0 && SatisfiesRestrictions(other, false))
            MarkItemError(other, false, PropTreeIds::kStrRuleFailed);
    }
}

void CPropTreeDlg::NotifyChange(COptionTreeItem* item)
{
    IUpdate* record = RecordOf(item);
    if (record == nullptr)
        return;
    ComPtr<IConfigElement> element = record->Element();   // the change may delete the record
    (void)OnChange(element, false);
}

HRESULT CPropTreeDlg::EvalScript(std::u16string_view script, IConfigElement* element, VARIANT* result, bool onApply)
{
    if (!m_site || !m_functions)
        return TRACE_FAILED_CHECK(m_spScriptSite, E_UNEXPECTED);
    return OptionTree::EvalScript(*m_site, *m_functions, script, element, result, onApply);
}

HRESULT CPropTreeDlg::OnChange(IConfigElement* changed, bool byScript)
{
    CChangeScope scope(*this);
    ComPtr<IConfigElement> element = changed;
    const std::u16string onchange = Attribute(element, u"onchange");
    if (!onchange.empty()) {
        const HRESULT hr = EvalScript(onchange, element, nullptr, false);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        byScript = true;
    }
    bool refresh = byScript;
    if (m_handler)
        refresh = m_handler->OnChange(element) == S_OK;
    if (refresh)
        (void)UpdateConfigElement(false);
    if (!m_shown)
        return S_OK;
    ComPtr<IConfigElement> shown = m_shown;
    // Redrawing goes off before the first view rebuilt below and stays off for the others:
    // switching it walks all of the grid's editor widgets, so once per change at most.
    std::optional<CNoRedraw> off;

    std::vector<ComPtr<IUnknown>> found;
    HRESULT hr = SelectAll(shown, u"//*[@looksat]", found);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    for (const auto& node : found) {
        ComPtr<IConfigElement> viewer;
        if (FAILED(node->QueryInterface(&viewer)) || !viewer)
            continue;
        std::vector<ComPtr<IUnknown>> targets;
        hr = SelectAll(viewer, Attribute(viewer, u"looksat"), targets);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        for (const auto& target : targets) {
            ComPtr<IConfigElement> targetElement;
            if (SUCCEEDED(target->QueryInterface(&targetElement)) && SameElement(targetElement, element)) {
                if (!off)
                    off.emplace(this);
                (void)RefillParent(viewer);
                break;
            }
        }
    }

    hr = SelectAll(shown, u"//*[@dependson]", found);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    for (const auto& node : found) {
        ComPtr<IConfigElement> generated;
        if (FAILED(node->QueryInterface(&generated)) || !generated)
            continue;
        ComPtr<IConfigElement> source;
        if (FAILED(SelectElement(generated, Attribute(generated, u"dependson"), source)) ||
            !SameElement(source, element))
            continue;
        if (!off)
            off.emplace(this);
        ComPtr<IConfigElement> former;
        hr = generated->Clone(&former);
        if (FAILED(hr) || !former)
            return TRACE_FAILED_HR_AS(hr, FAILED(hr) ? hr : E_FAIL);
        // Regenerate: with no children but its style sheet the group is filled anew.
        hr = generated->RemoveSelection(CComBSTR(u"*[name()!='xsl:stylesheet']"));
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        std::vector<ComPtr<IConfigElement>> items;
        hr = XmlConfig::GenerateGroupItems(generated, items);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        hr = XmlConfig::CXmlConfig::Merge(generated, former, 2);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        (void)RefillParent(generated);
    }
    Refresh();
    return S_OK;
}

void CPropTreeDlg::MarkItemError(COptionTreeItem* item, bool error, UINT messageId)
{
    if (item == nullptr)
        return;
    if (m_errorGeneration != m_grid->GetItemGeneration()) {
        m_errors.clear();
        m_errorGeneration = m_grid->GetItemGeneration();
    }
    item->SetBackgroundColor(error ? kErrorColor : kWhite);
    item->SetLabelBackgroundColor(error ? kErrorColor : kWhite);
    IConfigElement* element = nullptr;
    if (IUpdate* record = RecordOf(item))
        element = record->Element();
    if (error) {
        QString message;
        const std::u16string onerror = element != nullptr ? Attribute(element, u"onerror") : std::u16string();
        if (!onerror.empty() && messageId == PropTreeIds::kStrRuleFailed) {
            std::u16string text;
            ComPtr<IUnknown> node;
            ComPtr<IConfigText> textNode;
            CComBSTR value;
            if (SUCCEEDED(element->SelectSingle(CComBSTR(onerror), &node)) && node &&
                SUCCEEDED(node->QueryInterface(&textNode)) && textNode && SUCCEEDED(textNode->GetText(&value)))
                message = Q(value.View());
            else
                message = Q(onerror);
        } else {
            message = Message(messageId);
        }
        item->SetInfoText(message);
        for (COptionTreeItem* up = item; up != nullptr && up != m_grid->GetRootItem(); up = up->GetParent())
            if (up->GetChild() != nullptr && !up->IsExpanded())
                up->SetExpanded(TRUE);
        m_errors[item->GetID()] = messageId;
    } else {
        std::u16string info;
        if (element != nullptr)
            (void)XmlConfig::GetDescriptionText(element, u"info", info);
        item->SetInfoText(Q(XmlConfig::UnescapeEntities(info)));
        if (element != nullptr)
            (void)ApplyStyles(item, element);
        m_errors.erase(item->GetID());
    }
    Refresh();
}

bool CPropTreeDlg::HasError(COptionTreeItem* item) const
{
    return item != nullptr && m_errorGeneration == m_grid->GetItemGeneration() && m_errors.count(item->GetID()) != 0;
}

bool CPropTreeDlg::HasError(COptionTreeItem* item, UINT messageId) const
{
    if (!HasError(item))
        return false;
    const auto found = m_errors.find(item->GetID());
    return found != m_errors.end() && found->second == messageId;
}

bool CPropTreeDlg::SatisfiesRestrictions(COptionTreeItem* item, bool onApply)
{
    IUpdate* record = RecordOf(item);
    if (record == nullptr || record->Element() == nullptr)
        return TRACE_FAILED_CHECK(spConfigElement, false);
    ComPtr<IConfigElement> element = record->Element();
    const std::u16string rule = XmlConfig::ComposeRule(XmlConfig::ReadRuleAttributes(element));
    if (rule.empty())
        return true;
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = EvalScript(rule, element, &result, onApply);
    if (FAILED(hr))
        return TRACE_FAILED_HR_AS(hr, false);
    const bool isBool = result.vt == VT_BOOL;
    const bool holds = isBool && result.boolVal == VARIANT_TRUE;
    VariantClear(&result);
    if (!isBool)
        return TRACE_FAILED_CHECK(VT_BOOL == res.vt, false);
    return holds;
}

bool CPropTreeDlg::CanApply()
{
    (void)UpdateConfigElement(true);
    bool ok = true;
    std::vector<COptionTreeItem*> items;
    for (const auto& record : m_records)
        items.push_back(record->Item());
    for (COptionTreeItem* item : items) {
        if (!SatisfiesRestrictions(item, true)) {
            MarkItemError(item, true, PropTreeIds::kStrRuleFailed);
            ok = false;
        }
    }
    // A real item whose text is no number keeps its mark: its value never reached the
    // document.
    for (const auto& [id, message] : m_errors)
        if (message == PropTreeIds::kStrBadReal)
            ok = false;
    return ok;
}

HRESULT CPropTreeDlg::RefillElement(IConfigElement* element)
{
    (void)UpdateTree();
    COptionTreeItem* item = FindItem(element);
    if (item == nullptr) {
        (void)RebuildItems();
        return S_OK;
    }
    CNoRedraw off(this);
    DeleteChildItems(item);
    const HRESULT hr = Popullate(element, item);
    Refresh();
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return S_OK;
}

HRESULT CPropTreeDlg::RefillParent(IConfigElement* element)
{
    ComPtr<IConfigElement> parent;
    const HRESULT hr = SelectElement(element, u"..", parent);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return RefillElement(parent);
}

void CPropTreeDlg::DeleteChildItems(COptionTreeItem* item)
{
    COptionTreeItem* parent = item != nullptr ? item : m_grid->GetRootItem();
    while (COptionTreeItem* child = parent->GetChild()) {
        if (auto* element = static_cast<IUnknown*>(child->GetDataElement())) {
            ComPtr<IConfigElement> configElement;
            if (SUCCEEDED(element->QueryInterface(&configElement)) && configElement)
                (void)WriteAttribute(configElement, u"expand", child->IsExpanded() ? u"true" : u"false");
        }
        DeleteChildItems(child);
        RemoveRecordsOf(child);
        m_errors.erase(child->GetID());
        m_grid->DeleteItem(child);
    }
}

HRESULT CPropTreeDlg::RemoveElement(IConfigElement* element, COptionTreeItem* item)
{
    ComPtr<IConfigElement> keep = element;
    ComPtr<IConfigElement> parent;
    (void)keep->GetParent(&parent);
    if (item != nullptr) {
        DeleteChildItems(item);
        RemoveRecordsOf(item);
        m_errors.erase(item->GetID());
    }
    const HRESULT hr = keep->Remove();
    if (item != nullptr)
        m_grid->DeleteItem(item);
    Refresh();
    (void)UpdateTree();
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return S_OK;
}

HRESULT CPropTreeDlg::OnCustom(IConfigElement* element, COptionTreeItem* groupItem)
{
    ComPtr<IConfigElement> keep = element;
    HRESULT hr = S_OK;
    if (Attribute(keep, u"custom") == u"modal-edit") {
        // The nested modal tree belongs to the control's hosting dialogs.
        const ModalEditRunner runner = PropTreeModalEdit::g_runner.load();
        if (runner == nullptr)
            return TRACE_FAILED_CHECK(CXmlPropDlgEx, E_NOTIMPL);
        hr = runner(this, keep);
    } else if (!m_handler) {
        return TRACE_FAILED_CHECK(m_spCustomPropertyHandler, E_UNEXPECTED);
    } else {
        hr = m_handler->EditProperty(keep);
    }
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    if (hr == S_OK) {
        const UINT id = groupItem != nullptr ? groupItem->GetID() : 0;
        if (groupItem != nullptr)
            m_grid->OnItemNotify(OptionTree::kNotifyCommitted, groupItem);
        if (auto* group = dynamic_cast<COptionTreeItemGroup*>(m_grid->FindItemById(id)))
            group->RefreshSummary();
        (void)RefillElement(keep);
    }
    Refresh();
    return hr;
}

// --- lookups ---------------------------------------------------------------------------

COptionTreeItem* CPropTreeDlg::FindItem(IConfigElement* element)
{
    for (const auto& record : m_records)
        if (record->Element() == element)
            return record->Item();
    for (const auto& record : m_records)
        if (SameElement(record->Element(), element))
            return record->Item();
    return nullptr;
}

HRESULT CPropTreeDlg::SetFocusOnItem(IConfigElement* element)
{
    COptionTreeItem* item = FindItem(element);
    if (item == nullptr)
        return kConfigNotFound;
    m_grid->SetFocusedItem(item);
    m_grid->SelectItems(nullptr, FALSE);
    item->Select(TRUE);
    m_grid->EnsureItemVisible(item, TRUE);
    return S_OK;
}

HRESULT CPropTreeDlg::GetFocusedElement(IConfigElement** element)
{
    if (element == nullptr)
        return E_POINTER;
    *element = nullptr;
    IUpdate* record = RecordOf(m_grid->GetFocusedItem());
    if (record == nullptr || record->Element() == nullptr)
        return S_FALSE;
    *element = record->Element();
    (*element)->AddRef();
    return S_OK;
}

HRESULT CPropTreeDlg::AttachBackground(const QPixmap& bitmap)
{
    return m_grid->SetBackgroundBitmap(bitmap) ? S_OK : E_FAIL;
}

HRESULT CPropTreeDlg::SetBkColor(COLORREF color)
{
    return m_grid->SetBackgroundColor(color) ? S_OK : E_FAIL;
}

// --- removable items and links ---------------------------------------------------------

BOOL CPropTreeDlg::DrawGlyph(QPainter* dc, const QRect& box)
{
    if (dc == nullptr)
        return FALSE;
    const int left = box.left();
    const int top = box.top();
    const int right = box.left() + box.width();
    const int bottom = box.top() + box.height();
    const QColor grey = OptionTreeColor(OptionTreeSysColor(kGrayTextIndex));
    dc->save();
    dc->setPen(grey);
    dc->setBrush(grey);
    const QPoint corners[] = {{left, top + 3}, {left + (right - left) / 2, bottom + 1}, {right, top + 3}};
    dc->drawPolygon(corners, 3);
    dc->fillRect(QRect(left, top, right - left, 1), grey);
    dc->restore();
    return TRUE;
}

void CPropTreeDlg::OnClick(COptionTreeItem* item, BOOL, int hitCode)
{
    if (hitCode == OptionTree::kHitGlyph)
        OnRemovableMenu(item);
}

void CPropTreeDlg::OnRemovableMenu(COptionTreeItem* item)
{
    IUpdate* record = RecordOf(item);
    if (record == nullptr || Attribute(record->Element(), u"removable") != u"true")
        return;
    ComPtr<IConfigElement> element = record->Element();
    const UINT id = item->GetID();
    QMenu menu(this);
    QAction* remove = menu.addAction(Message(PropTreeIds::kStrRemove));
    if (ExecPopupMenu(menu, QCursor::pos()) != remove)
        return;
    COptionTreeItem* still = m_grid->FindItemById(id);
    if (still != nullptr)
        (void)RemoveElement(element, still);
}

LONG CPropTreeDlg::OnLinkClicked(COptionTreeItemHyperLink* item)
{
    if (item == nullptr)
        return E_POINTER;
    return StartBrowserDialogThread(U(item->GetLinkText()), nullptr, nullptr);
}
