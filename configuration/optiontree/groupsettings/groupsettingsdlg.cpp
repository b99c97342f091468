/*
 * Edits several objects of a configuration document at once. The checked objects are cloned and
 * merged into one combined element, its children fill the property list, and the checked
 * properties are copied into a scratch document shown in an embedded option tree. A change to the
 * objects runs UpdateSettingList, which ends in UpdateXmlConfig; a change to the properties runs
 * UpdateXmlConfig alone. Edited values reach the real objects only through accept, which calls
 * CanApply, Update and ApplyChanges in that order. Delete bypasses this path: it removes the
 * checked objects directly and closes the dialog.
 */
#include "configuration/optiontree/groupsettings/groupsettingsdlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <algorithm>

#include "configuration/confignamespace.h"
#include "configuration/optiontree/ctrl/modalproptree.h"
#include "configuration/optiontree/description.h"
#include "configuration/optiontree/dialog/optiontreeitemgroup.h"
#include "configuration/optiontree/dialog/proptreedlg.h"
#include "trace/trace.h"
#include "guikit/skinbutton.h"
#include "platform/com/bstr.h"
#include "platform/ui/qt/prompt.h"

namespace GroupSettingsDetail {

// Static texts without a control id of their own.
constexpr int kObjectsLabel = -1;
// GroupSettingsResourceItems repeats the ids -1 to -3 as plain numbers. Change both places
// together, since the constructor looks the label texts up by these ids.
constexpr int kPropertiesLabel = -2;
constexpr int kFilterLabel = -3;

using XmlConfig::SelectElements;

// Only the exact lower-case text counts. "True", "1" or a read that does not return S_OK all give
// false.
bool IsTrue(IConfigElement* element, const OLECHAR* name)
{
    std::u16string text;
    return XmlConfig::ReadAttribute(element, name, text) == S_OK && text == u"true";
}

// The length is passed along because a string view need not end in a null character.
QString FromU16(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

}   // namespace GroupSettingsDetail

// Creates and wires the controls but loads no data. The lists and the embedded option tree are
// filled in OnInitDialog.
CGroupSettingsDlg::CGroupSettingsDlg(HMODULE module, IConfigElement* element, std::u16string groupEdit,
                                     const QPixmap& background, QWidget* parent)
    : CNivoDialog(module, GroupSettingsIds::kDialog, GroupSettingsIds::kSkinBackground,
                  GroupSettingsIds::kSkinButtonStrip, GroupSettingsIds::kSkinButtonStrip,
                  GroupSettingsIds::kSkinButtonEdge, 0, parent),
      m_element(element),
      m_groupEdit(std::move(groupEdit)),
      m_background(background)
{
    namespace gsd = GroupSettingsDetail;
    using namespace GroupSettingsIds;
    // The template's text wins; the built-in English is used only where the template gives none.
    const auto text = [this](int id, const char* fallback) {
        const QString t = ItemText(id);
        return t.isEmpty() ? QString::fromUtf8(fallback) : t;
    };
    if (Caption().isEmpty())
        setWindowTitle(QStringLiteral("Group setting"));
    const DialogUnits& du = Units();
    const auto place = [&du](QWidget* w, int x, int y, int cx, int cy) {
        w->setGeometry(du.ToPixelsX(x), du.ToPixelsY(y), du.ToPixelsX(cx), du.ToPixelsY(cy));
    };
    place(new QLabel(text(gsd::kObjectsLabel, "Objects:"), this), 7, 5, 60, 10);
    place(new QLabel(text(gsd::kPropertiesLabel, "Properties:"), this), 151, 5, 60, 10);
    m_allObjects = Register(kAllObjects, new QCheckBox(text(kAllObjects, "all"), this));
    place(m_allObjects, 110, 4, 40, 12);
    m_allProperties = Register(kAllProperties, new QCheckBox(text(kAllProperties, "all"), this));
    place(m_allProperties, 254, 4, 40, 12);
    m_objects = Register(kObjects, new QTreeWidget(this));
    m_properties = Register(kProperties, new QTreeWidget(this));
    for (QTreeWidget* tree : {m_objects, m_properties}) {
        tree->setHeaderHidden(true);
        tree->setRootIsDecorated(false);
    }
    place(m_objects, 7, 17, 143, 122);
    place(m_properties, 151, 17, 143, 122);
    // Never shown: it only reserves the rectangle that InitXmlConfig later gives to the option
    // tree's window.
    m_placeholder = Register(kPlaceholder, new QWidget(this));
    place(m_placeholder, 7, 140, 288, 165);
    m_placeholder->hide();
    place(new QLabel(text(gsd::kFilterLabel, "Filter:"), this), 7, 310, 25, 12);
    m_filter = Register(kFilter, new QLineEdit(this));
    place(m_filter, 33, 308, 80, 14);
    m_delete = Register(kDelete, new CNivoButton(this));
    m_delete->setText(text(kDelete, "Delete"));
    place(m_delete, 118, 308, 50, 14);
    // Shares the rectangle of the Delete button, so the two must not be visible together.
    // OnInitDialog hides this one.
    m_clone = Register(kClone, new CNivoButton(this));
    m_clone->setText(text(kClone, "Clone"));
    place(m_clone, 118, 308, 50, 14);
    m_ok = Register(IDOK, new QPushButton(text(IDOK, "OK"), this));
    place(m_ok, 189, 308, 50, 14);
    m_cancel = Register(IDCANCEL, new QPushButton(text(IDCANCEL, "Cancel"), this));
    place(m_cancel, 245, 308, 50, 14);
    m_ok->setDefault(true);
    // Without a size from the template, the dialog takes the 302 by 328 units that
    // GroupSettingsResourceItems also states.
    if (!TemplateSize().isValid())
        resize(du.ToPixels(302, 328));

    connect(m_ok, &QPushButton::clicked, this, &CGroupSettingsDlg::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CGroupSettingsDlg::reject);
    connect(m_delete, &QAbstractButton::clicked, this, [this] { OnDelete(); });
    // itemChanged arrives once per changed row, so the rebuild goes through Post, which folds a
    // burst of changes into one.
    connect(m_objects, &QTreeWidget::itemChanged, this, [this] { Post(true); });
    connect(m_properties, &QTreeWidget::itemChanged, this, [this] { Post(false); });
    connect(m_objects, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) { OnCurrentObjectChanged(current, previous); });
    // SetAll changes the rows silently, so the rebuild has to be called here. It runs once,
    // however many rows changed.
    connect(m_allObjects, &QCheckBox::toggled, this, [this](bool on) {
        SetAll(m_objects, on);
        (void)UpdateSettingList();
    });
    connect(m_allProperties, &QCheckBox::toggled, this, [this](bool on) {
        SetAll(m_properties, on);
        (void)UpdateXmlConfig();
    });
    connect(m_filter, &QLineEdit::textChanged, this, [this] { OnFilterChanged(); });
}

CGroupSettingsDlg::~CGroupSettingsDlg()
{
    // The items' elements go before the trees.
    m_objectElements.clear();
    m_propertyElements.clear();
}

// Shows the dialog modally. S_OK means it closed with IDOK, which includes a deletion; S_FALSE
// means it was cancelled; an error code means there was no element or the dialog could not run.
// The owner may be null, and then there is no module or parent.
HRESULT CGroupSettingsDlg::Run(CPropTreeDlg* owner, IConfigElement* element, const std::u16string& groupEdit,
                               const QPixmap& background)
{
    if (element == nullptr)
        return TRACE_FAILED_CHECK(pConfigElement, E_POINTER);
    CGroupSettingsDlg dialog(owner != nullptr ? owner->Module() : nullptr, element, groupEdit, background, owner);
    const INT_PTR result = dialog.DoModal();
    if (result == -1)
        return TRACE_FAILED_CHECK(DoModal, E_FAIL);
    return result == IDOK ? S_OK : S_FALSE;
}

// A failure while setting up the tree or the list is traced and the dialog still opens. Without a
// tree, accept returns without doing anything.
BOOL CGroupSettingsDlg::OnInitDialog()
{
    CNivoDialog::OnInitDialog();
    if (const HRESULT hr = InitXmlConfig(); FAILED(hr))
        (void)TRACE_FAILED_HR(hr);
    m_delete->SetSkin(GroupSettingsIds::kSkinButtonStrip, GroupSettingsIds::kSkinButtonEdge);
    m_clone->SetSkin(GroupSettingsIds::kSkinButtonStrip, GroupSettingsIds::kSkinButtonEdge);
    // Stays disabled until UpdateSettingList finds that each checked object is removable.
    m_delete->setEnabled(false);
    m_clone->setEnabled(false);
    m_clone->hide();   // the dialog offers no cloning
    if (m_element) {
        // A null filter lists every eligible object.
        if (const HRESULT hr = ReFillTree(m_element, m_groupEdit, m_objects, nullptr); FAILED(hr))
            (void)TRACE_FAILED_HR(hr);
    }
    return TRUE;
}

// Starts the embedded option tree and moves its window over the placeholder. The tree exists only
// after Init, so control and window are fetched after it, and a call that succeeds but yields a
// null pointer is treated as a failure too.
HRESULT CGroupSettingsDlg::InitXmlConfig()
{
    const QRect rect = m_placeholder->geometry();
    m_placeholder->hide();
    HRESULT hr = m_propDlg.Init(nullptr, this, m_background.isNull() ? nullptr : &m_background, nullptr);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    ComPtr<IControl> control;
    if (!Tree() || FAILED(Tree()->QueryInterface(&control)) || !control)
        return TRACE_FAILED_CHECK(spControl, E_NOINTERFACE);
    if (FAILED(hr = control->Show(FALSE)))
        return TRACE_FAILED_HR(hr);
    HWND window = nullptr;
    if (FAILED(hr = control->GetWindow(&window)) || window == nullptr)
        return TRACE_FAILED_CHECK(hWnd, E_UNEXPECTED);
    window->setGeometry(rect);
    return S_OK;
}

// Each list has a vector of elements beside it, and a row stores its index into that vector.
// Anything other than m_objects is taken to be the property list.
std::vector<ComPtr<IConfigElement>>& CGroupSettingsDlg::ElementsOf(QTreeWidget* tree)
{
    return tree == m_objects ? m_objectElements : m_propertyElements;
}

// Rebuilds a list and its element vector together, so that the stored indexes stay valid. All rows
// start unchecked, hence earlier check marks are lost. A null source empties the list and returns
// S_FALSE, which is not an error.
HRESULT CGroupSettingsDlg::ReFillTree(IConfigElement* source, std::u16string_view xpath, QTreeWidget* tree,
                                      const QString* filter)
{
    namespace gsd = GroupSettingsDetail;
    if (tree == nullptr)
        return TRACE_FAILED_CHECK(pTree, E_POINTER);
    // Clearing and filling would otherwise emit itemChanged and currentItemChanged and queue
    // updates for a half-built list.
    const QSignalBlocker block(tree);
    tree->clear();
    auto& elements = ElementsOf(tree);
    elements.clear();
    if (source == nullptr)
        return S_FALSE;
    std::vector<ComPtr<IConfigElement>> found;
    HRESULT hr = gsd::SelectElements(source, xpath, found);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    for (const auto& element : found) {
        CComBSTR name;
        if (SUCCEEDED(element->GetName(&name)) && name && name.View() == u"clone")
            continue;
        if (gsd::IsTrue(element, u"readonly") || gsd::IsTrue(element, u"hidden"))
            continue;
        std::u16string display;
        if (FAILED(hr = XmlConfig::GetDisplayName(element, display)))
            return TRACE_FAILED_HR(hr);   // the list stays as far as it was filled
        const QString text = gsd::FromU16(display);
        // The filter is a case-sensitive part of the display name; an empty filter matches every
        // name.
        if (filter != nullptr && !text.contains(*filter, Qt::CaseSensitive))
            continue;
        auto* item = new QTreeWidgetItem(tree, QStringList{text});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        // The index is taken before push_back, so it names the slot the element is about to fill.
        // If the second of three found elements is hidden, the third gets index 1, not 2.
        item->setData(0, Qt::UserRole, int(elements.size()));
        elements.push_back(element);
    }
    return S_OK;
}

// Returns the listed elements themselves, not copies, in row order. For the object list these are
// the real objects, so changes made through the result change the document.
std::vector<ComPtr<IConfigElement>> CGroupSettingsDlg::Checked(QTreeWidget* tree) const
{
    const auto& elements = tree == m_objects ? m_objectElements : m_propertyElements;
    std::vector<ComPtr<IConfigElement>> checked;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        const int index = item->data(0, Qt::UserRole).toInt();
        if (item->checkState(0) == Qt::Checked && index >= 0 && size_t(index) < elements.size())
            checked.push_back(elements[size_t(index)]);
    }
    return checked;
}

// Emits no signals, so no update follows by itself. Callers must run UpdateSettingList or
// UpdateXmlConfig afterwards.
void CGroupSettingsDlg::SetAll(QTreeWidget* tree, bool checked)
{
    const QSignalBlocker block(tree);
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        tree->topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

// Queues at most one pending update per list, to run once control returns to the event loop. The
// flag is cleared before the update starts, so that a change made during the update can queue
// another. Because the dialog is the context object, a call still queued when it is destroyed is
// dropped.
void CGroupSettingsDlg::Post(bool objects)
{
    bool& posted = objects ? m_objectsPosted : m_propertiesPosted;
    if (posted)
        return;
    posted = true;
    QMetaObject::invokeMethod(
        this,
        [this, objects] {
            (objects ? m_objectsPosted : m_propertiesPosted) = false;
            (void)(objects ? UpdateSettingList() : UpdateXmlConfig());
        },
        Qt::QueuedConnection);
}

// Moving the current row with Shift held flips every row from the previous one to the new one,
// both included: from row 2 to row 5, rows 2, 3, 4 and 5 change. Each row is inverted on its own,
// so a mixed range stays mixed.
void CGroupSettingsDlg::OnCurrentObjectChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    if (current == nullptr || previous == nullptr || (CurrentKeyboardModifiers() & Qt::ShiftModifier) == 0)
        return;
    const int from = m_objects->indexOfTopLevelItem(previous);
    const int to = m_objects->indexOfTopLevelItem(current);
    if (from < 0 || to < 0)
        return;
    {
        // The flips are made silently and answered by the single Post below.
        const QSignalBlocker block(m_objects);
        for (int i = std::min(from, to); i <= std::max(from, to); ++i) {
            QTreeWidgetItem* item = m_objects->topLevelItem(i);
            item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        }
    }
    Post(true);
}

// Refilling drops all check marks, so the "all" box is applied again to the rows that passed the
// filter. With "all" off, nothing is checked afterwards and the property list becomes empty.
void CGroupSettingsDlg::OnFilterChanged()
{
    const QString filter = m_filter->text();
    if (const HRESULT hr = ReFillTree(m_element, m_groupEdit, m_objects, &filter); FAILED(hr))
        (void)TRACE_FAILED_HR(hr);
    SetAll(m_objects, m_allObjects->isChecked());
    (void)UpdateSettingList();
}

// Rebuilds everything that depends on the checked objects: the combined element, the property
// list, the option tree and the state of the Delete button. The first checked object is the base,
// and the others are merged into it in row order.
HRESULT CGroupSettingsDlg::UpdateSettingList()
{
    const auto checked = Checked(m_objects);
    m_combined = nullptr;
    if (!checked.empty()) {
        // Copies only: the checked objects in the document stay as they are.
        ComPtr<IConfigElement> combined;
        HRESULT hr = checked.front()->Clone(&combined);
        if (FAILED(hr) || !combined)
            return TRACE_FAILED_HR_AS(hr, FAILED(hr) ? hr : E_FAIL);
        for (size_t i = 1; i < checked.size(); ++i) {
            ComPtr<IConfigElement> copy;
            if (FAILED(hr = checked[i]->Clone(&copy)) || !copy)
                return TRACE_FAILED_HR_AS(hr, FAILED(hr) ? hr : E_FAIL);
            if (FAILED(hr = XmlConfig::CXmlConfig::Merge(combined, copy, 2)))
                return TRACE_FAILED_HR(hr);
        }
        m_combined = combined;
    }
    {
        // Cleared silently, since the toggled handler would run UpdateXmlConfig on the old
        // property rows.
        const QSignalBlocker block(m_allProperties);
        m_allProperties->setChecked(false);
    }
    // "*" selects the children of the combined element. With no object checked it is null, and the
    // list is simply emptied.
    HRESULT hr = ReFillTree(m_combined, u"*", m_properties, nullptr);
    if (FAILED(hr))
        (void)TRACE_FAILED_HR(hr);
    // The refilled properties are all unchecked, so this takes the previous ones out of the option
    // tree.
    hr = UpdateXmlConfig();
    // all_of is true for an empty range, so the empty case needs its own test to keep Delete
    // disabled.
    const bool removable = !checked.empty() && std::all_of(checked.begin(), checked.end(), [](const auto& object) {
        return GroupSettingsDetail::IsTrue(object, u"removable");
    });
    m_delete->setEnabled(removable);
    return hr;
}

// Starts again from an empty document on every call and copies in the checked properties. Values
// edited in the option tree but not yet accepted are therefore lost whenever a check mark changes.
HRESULT CGroupSettingsDlg::UpdateXmlConfig()
{
    HRESULT hr = m_scratch.Load(nullptr, CComBSTR(kEmptyConfigText));
    if (FAILED(hr) || !m_scratch.m_spRootElement)
        return TRACE_FAILED_HR_AS(hr, FAILED(hr) ? hr : E_UNEXPECTED);
    // Borrowed from m_scratch, and good only until the next Load.
    IConfigElement* root = m_scratch.m_spRootElement;
    if (m_element) {
        ComPtr<IUnknown> found;
        ComPtr<IConfigElement> local;
        // The first element named local anywhere in the document goes in ahead of the properties.
        // Not finding one is no error.
        if (m_element->SelectSingle(CComBSTR(u"//local"), &found) == S_OK && found &&
            SUCCEEDED(found->QueryInterface(&local)) && local) {
            ComPtr<IConfigElement> copy;
            if (FAILED(hr = root->AppendElementClone(local, &copy)))
                return TRACE_FAILED_HR(hr);
        }
    }
    for (const auto& property : Checked(m_properties)) {
        ComPtr<IConfigElement> copy;
        if (FAILED(hr = root->AppendElementClone(property, &copy)))
            return TRACE_FAILED_HR(hr);
    }
    if (!Tree())
        return TRACE_FAILED_CHECK(m_spOptionTreeCtrl, E_UNEXPECTED);
    if (FAILED(hr = Tree()->SetConfigRoot(m_scratch.m_spConfigRoot, nullptr)))
        return TRACE_FAILED_HR(hr);
    return S_OK;
}

// Merges each edited property into the element of the same name in each checked object. Two
// properties found in three objects make six pairs. An object without that element is skipped and
// gains nothing. Returns S_FALSE if there is no scratch document yet.
HRESULT CGroupSettingsDlg::ApplyChanges()
{
    namespace gsd = GroupSettingsDetail;
    if (!m_scratch.m_spRootElement)
        return S_FALSE;
    std::vector<ComPtr<IConfigElement>> edited;
    // This also returns the copied local element. It is paired only if a checked object has a
    // child of that name.
    HRESULT hr = gsd::SelectElements(m_scratch.m_spRootElement, u"*", edited);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    // The target lies inside a real object, the source in the scratch document.
    struct SPair {
        ComPtr<IConfigElement> target;
        ComPtr<IConfigElement> source;
    };
    std::vector<SPair> pairs;
    const auto objects = Checked(m_objects);
    for (const auto& property : edited) {
        CComBSTR name;
        if (FAILED(hr = property->GetName(&name)) || !name)
            return TRACE_FAILED_HR_AS(hr, FAILED(hr) ? hr : E_FAIL);
        for (const auto& object : objects) {
            ComPtr<IUnknown> found;
            ComPtr<IConfigElement> target;
            if (object->SelectSingle(name, &found) == S_OK && found && SUCCEEDED(found->QueryInterface(&target)) &&
                target)
                pairs.push_back({target, property});
        }
    }
    // Every merge is tried on copies first, so a refusal leaves all objects as they were.
    for (const auto& pair : pairs) {
        ComPtr<IConfigElement> trial;
        ComPtr<IConfigElement> source;
        if (FAILED(hr = pair.target->Clone(&trial)) || FAILED(hr = pair.source->Clone(&source)))
            return TRACE_FAILED_HR(hr);
        if (FAILED(hr = XmlConfig::CXmlConfig::Merge(trial, source, 2)))
            return TRACE_FAILED_HR(hr);
    }
    // The real merges follow only when all trials have passed. One property can be the source for
    // several objects, so each merge gets a fresh copy of it.
    for (const auto& pair : pairs) {
        ComPtr<IConfigElement> source;
        if (FAILED(hr = pair.source->Clone(&source)))
            return TRACE_FAILED_HR(hr);
        if (FAILED(hr = XmlConfig::CXmlConfig::Merge(pair.target, source, 2)))
            return TRACE_FAILED_HR(hr);
    }
    return S_OK;
}

// Each early return keeps the dialog open. Update has to come before ApplyChanges, which reads the
// scratch document that the tree was given to edit.
void CGroupSettingsDlg::accept()
{
    if (!Tree() || Tree()->CanApply() != S_OK)
        return;   // the tree marks the failing items
    HRESULT hr = Tree()->Update();
    if (FAILED(hr)) {
        (void)TRACE_FAILED_HR(hr);
        return;
    }
    if (FAILED(hr = ApplyChanges()))
        return;
    CNivoDialog::accept();
}

// Looks for a modal property tree among the parent widgets, starting above this dialog. OnDelete
// asks for confirmation only if there is none.
bool CGroupSettingsDlg::HostUndoesOnCancel() const
{
    for (const QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget())
        if (dynamic_cast<const CModalPropTree*>(up) != nullptr)
            return true;
    return false;
}

void CGroupSettingsDlg::OnDelete()
{
    // The vector holds its own references, so the elements stay alive while they are being
    // removed.
    const std::vector<ComPtr<IConfigElement>> checked = Checked(m_objects);
    if (checked.empty())
        return;
    // A modal tree's Cancel puts the whole document back; elsewhere nothing brings the
    // objects back, so the user confirms first.
    if (!HostUndoesOnCancel()) {
        const QString question =
            checked.size() == 1
                ? QStringLiteral("Delete the checked object? It cannot be brought back.")
                : QStringLiteral("Delete the %1 checked objects? They cannot be brought back.").arg(checked.size());
        if (PromptMessage(this, question, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
    }
    // A failed removal is traced and the remaining objects are still tried.
    for (const auto& object : checked) {
        const HRESULT hr = object->Remove();
        if (FAILED(hr))
            (void)TRACE_FAILED_HR(hr);
    }
    // Calls done rather than accept, so no property edits are applied on this path. Run still
    // reports S_OK.
    done(IDOK);
}

// Supplies the English template. Its texts and size match the fallbacks in the constructor, so
// change them together.
std::vector<ResourceItem> GroupSettingsResourceItems()
{
    DialogResource dialog;
    dialog.caption = u"Group setting";
    dialog.width = 302;
    dialog.height = 328;
    dialog.items = {
        {-1, u"Objects:"}, {-2, u"Properties:"}, {-3, u"Filter:"},
        {GroupSettingsIds::kAllObjects, u"all"}, {GroupSettingsIds::kAllProperties, u"all"},
        {GroupSettingsIds::kDelete, u"Delete"}, {GroupSettingsIds::kClone, u"Clone"},
        {IDOK, u"OK"}, {IDCANCEL, u"Cancel"},
    };
    return {MakeDialogItem(WORD(GroupSettingsIds::kDialog), kLangEnglish, std::move(dialog))};
}

// Registers Run by address, so its signature has to match what SetGroupSettingsRunner takes.
void InstallGroupSettingsDialog()
{
    SetGroupSettingsRunner(&CGroupSettingsDlg::Run);
}
