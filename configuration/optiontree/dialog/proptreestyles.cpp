// The property dialog's looks: the label shading by depth, group text, the style element an
// item's "style" names, and the glyph of removable items.
#include "configuration/optiontree/dialog/proptreedlg.h"

#include <QPainter>

#include "configuration/optiontree/dialog/itemstyle.h"
#include "configuration/optiontree/dialog/optiontreeitemgroup.h"
#include "configuration/optiontree/dialog/proptreeutil.h"
#include "trace/trace.h"

using namespace PropTreeDetail;

HRESULT CPropTreeDlg::ApplyStyles(COptionTreeItem* item, IConfigElement* element)
{
    // Rows directly below the grid's root get depth 1, since the loop stops at the root and the
    // step after it adds the root itself.
    int depth = 0;
    for (COptionTreeItem* up = item->GetParent(); up != nullptr && up != m_grid->GetRootItem(); up = up->GetParent())
        ++depth;
    ++depth;   // the grid's root counts as an ancestor
    // Each level darkens the label by 10, so depth 3 gives 225. The double modulo keeps deep rows
    // within 0 to 255, where a plain one would go negative: depth 26 gives -5, which wraps to 251.
    const int grey = ((255 - 10 * depth) % 256 + 256) % 256;
    item->SetLabelBackgroundColor(RGB(BYTE(grey), BYTE(grey), BYTE(grey)));
    // The label text turns white once the grey is dark: depth 19 (65) still has black, depth 20
    // (55) has white.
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
    // The style goes on last so that its colours replace the shading set above.
    ApplyStyleElement(item, source);
    return S_OK;
}

BOOL CPropTreeDlg::DrawGlyph(QPainter* dc, const QRect& box)
{
    if (dc == nullptr)
        return FALSE;
    const int left = box.left();
    const int top = box.top();
    // QRect::right() would be one less than this edge.
    const int right = box.left() + box.width();
    const int bottom = box.top() + box.height();
    const QColor grey = OptionTreeColor(OptionTreeSysColor(kGrayTextIndex));
    dc->save();
    dc->setPen(grey);
    dc->setBrush(grey);
    // A triangle pointing down under a one-pixel bar. A 9 by 9 box at 0,0 gives the corners (0,3),
    // (4,10) and (9,3).
    const QPoint corners[] = {{left, top + 3}, {left + (right - left) / 2, bottom + 1}, {right, top + 3}};
    dc->drawPolygon(corners, 3);
    dc->fillRect(QRect(left, top, right - left, 1), grey);
    dc->restore();
    return TRUE;
}
