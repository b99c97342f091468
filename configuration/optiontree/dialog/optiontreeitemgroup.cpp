/*
 * Sets up a group row from its element, paints its value column and reacts to expansion and double
 * clicks. Init reads the element's attributes once into flags and fields, while the value text is
 * cached by RefreshSummary and only read by painting. DrawValue records the row's rectangle in
 * m_rowRect, from which the drop-down button is placed; collapsing empties it, so the button stays
 * hidden until the next paint.
 */
#include "configuration/optiontree/dialog/optiontreeitemgroup.h"

#include <QPainter>

#include "configuration/optiontree/description.h"
#include "configuration/optiontree/dialog/proptreeutil.h"
#include "configuration/optiontree/grid/optiontreectrl.h"
#include "configuration/xmlconfigtext.h"
#include "platform/com/bstr.h"

COptionTreeItemGroup::COptionTreeItemGroup(IGroupItemHost* dialog) : m_dialog(dialog) {}

COptionTreeItemGroup::~COptionTreeItemGroup()
{
    // Normally gone in OnDelete; a grid torn down without it leaves the button to the pane.
    if (m_button)
        m_button->Detach();
}

// The row must already be in a grid that has a list window: CreateDropDown answers E_UNEXPECTED
// otherwise, with the fields and the extra handler already set.
HRESULT COptionTreeItemGroup::Init(IConfigElement* element, DWORD extraFlags)
{
    if (element == nullptr)
        return E_POINTER;
    m_element = element;
    // One buffer serves every attribute, so each test checks for S_OK before it looks at the text;
    // a value left from an earlier read must not count.
    std::u16string text;
    m_flags = extraFlags;
    if (XmlConfig::ReadAttribute(element, u"removable", text) == S_OK && text == u"true")
        m_flags |= kFlagRemovable | kFlagClone;
    if (XmlConfig::ReadAttribute(element, u"group-edit", text) == S_OK) {
        m_flags |= kFlagGroupEdit;
        m_groupEdit = text;
    }
    m_ownText = XmlConfig::ReadAttribute(element, u"type", text) == S_OK && text == u"BSTR";
    m_modalEdit = XmlConfig::ReadAttribute(element, u"custom", text) == S_OK && text == u"modal-edit";
    CComBSTR path;
    if (SUCCEEDED(XmlConfig::GetElementPath(element, &path)) && path)
        m_path = path.Str();
    SetExtraHandler(this);
    return CreateDropDown();
}

// The template flag is worked out on each call and not stored, so it follows the dialog's current
// templates. A removable row with templates gives 0x02 | 0x10 | 0x01 = 0x13.
DWORD COptionTreeItemGroup::Flags() const
{
    DWORD flags = m_flags;
    const auto* appends = m_dialog != nullptr ? m_dialog->AppendsOf(m_path) : nullptr;
    if (appends != nullptr && !appends->empty())
        flags |= kFlagTemplates;
    return flags;
}

void COptionTreeItemGroup::RefreshSummary()
{
    m_text.clear();
    m_summary.clear();
    if (m_element) {
        if (m_ownText) {
            CComBSTR text;
            if (SUCCEEDED(m_element->GetText(&text)) && text)
                m_text = PropTreeDetail::Q(text.Str());
        }
        // The summary is read only when there is no own text, so at most one of the two strings is
        // filled.
        if (m_text.isEmpty()) {
            std::u16string summary;
            if (XmlConfig::GetDescriptionText(m_element, u"summary", summary) == S_OK)
                m_summary = PropTreeDetail::Q(summary);
        }
    }
    if (GetGrid() != nullptr)
        GetGrid()->RefreshList();
}

QString COptionTreeItemGroup::ValueText() const
{
    return m_text.isEmpty() ? m_summary : m_text;
}

// The rectangle runs from the pane's left edge to the end of the value cell: a cell at left 120
// with width 200 gives a row 320 wide. The button is handled before the early return for an empty
// text, because a row without text can still have actions.
void COptionTreeItemGroup::DrawValue(QPainter* dc, const QRect& cell)
{
    // The button is placed once this paint is over: the row's rectangle is known now.
    m_rowRect = QRect(0, cell.top(), cell.left() + cell.width(), GetRowHeight());
    if (m_button)
        m_button->PostPlace();
    else if (Flags() != 0)
        UpdateBtnDropDown();   // makes the button, which then places itself
    const QString text = ValueText();
    if (text.isEmpty() || dc == nullptr)
        return;
    const bool grey = IsReadOnly() || (GetGrid() != nullptr && !GetGrid()->isEnabled());
    // A visible button takes kButtonSize off the right end, so the text is elided before it and
    // not drawn beneath it.
    const QRect area = m_button && m_button->isVisible() ? cell.adjusted(0, 0, -GroupMenuIds::kButtonSize, 0) : cell;
    dc->save();
    dc->setPen(OptionTreeColor(grey ? OptionTreeSysColor(PropTreeDetail::kGrayTextIndex) : GetTextColor()));
    dc->setFont(GetItemFont());
    dc->drawText(area.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                 dc->fontMetrics().elidedText(text, Qt::ElideRight, area.width() - 4));
    dc->restore();
}

void COptionTreeItemGroup::OnExpandChange(BOOL expanded)
{
    if (!expanded) {
        // A collapsing row (or one under it) keeps its button hidden until it is drawn again.
        m_rowRect = QRect();
        if (m_button)
            m_button->hide();
    } else if (m_button && !m_rowRect.isEmpty()) {
        m_button->PostPlace();   // a row not drawn yet is placed by its first paint
    }
    // ExpandBroadcast reaches the subtree too: only this row's own change matters here, and
    // only when it opens.
    if (!expanded || !IsExpanded() || m_collapsing || m_dialog == nullptr ||
        (m_dialog->GetPreferences() & PropTreeIds::kPrefCollapseSiblings) == 0 || GetParent() == nullptr)
        return;
    // Set while the siblings collapse, so that a nested notice to this row can't start the loop
    // again.
    m_collapsing = true;
    for (COptionTreeItem* sibling = GetParent()->GetChild(); sibling != nullptr; sibling = sibling->GetSibling()) {
        // Only expanded group rows are collapsed; siblings of other item types stay as they are.
        if (sibling != this && sibling->IsExpanded() && dynamic_cast<COptionTreeItemGroup*>(sibling) != nullptr)
            sibling->SetExpanded(FALSE);
    }
    m_collapsing = false;
    if (GetGrid() != nullptr)
        GetGrid()->RefreshList();
}

BOOL COptionTreeItemGroup::DrawGlyph(QPainter*, const QRect&)
{
    return FALSE;
}

DWORD COptionTreeItemGroup::GetFlags()
{
    // The preference is read at each call, so a change to it takes effect without another Init.
    // Without a dialog a modal-edit group stays locked.
    const bool expandModal =
        m_dialog != nullptr && (m_dialog->GetPreferences() & PropTreeIds::kPrefExpandModalEdits) != 0;
    return m_modalEdit && !expandModal ? kLocked : 0;
}

void COptionTreeItemGroup::OnClick(COptionTreeItem*, BOOL doubleClick, int hitCode)
{
    if (doubleClick && hitCode == OptionTree::kHitValue && m_modalEdit && m_dialog != nullptr) {
        ComPtr<IConfigElement> element = m_element;   // the edit may rebuild this row
        (void)m_dialog->OnCustom(element, this);
    }
}
