#pragma once
// COptionTreeItemGroup: the grid row of a group element (a camera, a list, a section). It
// shows the element's label and, in its value column, the element's own text ("type"
// "BSTR") or its "summary". Its extra-function slots: no glyph; the expansion lock of a
// "modal-edit" group while the dialog's "ExpandModalEdits" preference is off; a double
// click on the value column of such a group opens its edit action. Expanding a group with
// the "CollapseSiblings" preference on collapses its expanded sibling groups.
//
// Threads: the GUI thread. The element holds one reference; the dialog is not owned.

#include <string>

#include "configuration/configinterfaces.h"
#include "configuration/optiontree/grid/optiontreeitem.h"
#include "platform/com/comptr.h"

class CPropTreeDlg;

class COptionTreeItemGroup : public COptionTreeItem, public IExtraFunctional {
public:
    static constexpr DWORD kFlagTemplates = 0x01;
    static constexpr DWORD kFlagRemovable = 0x02;
    static constexpr DWORD kFlagCustom = 0x04;
    static constexpr DWORD kFlagGroupEdit = 0x08;
    static constexpr DWORD kFlagClone = 0x10;

    explicit COptionTreeItemGroup(CPropTreeDlg* dialog);
    ~COptionTreeItemGroup() override;

    // Takes the element, its path and the flags ("removable", "group-edit" and extra).
    HRESULT Init(IConfigElement* element, DWORD extraFlags);

    IConfigElement* Element() const { return m_element; }
    const std::u16string& Path() const { return m_path; }
    // The stored flags, with kFlagTemplates while the dialog holds templates for the path.
    DWORD Flags() const;
    bool IsModalEdit() const { return m_modalEdit; }
    const std::u16string& GroupEdit() const { return m_groupEdit; }

    // Reads the own text or the summary again and repaints.
    void RefreshSummary();
    // What the value column shows.
    QString ValueText() const;

    void DrawValue(QPainter* dc, const QRect& cell) override;
    void OnExpandChange(BOOL expanded) override;

    // IExtraFunctional.
    BOOL DrawGlyph(QPainter* dc, const QRect& box) override;
    DWORD GetFlags() override;
    void OnClick(COptionTreeItem* item, BOOL doubleClick, int hitCode) override;

private:
    CPropTreeDlg* m_dialog;
    ComPtr<IConfigElement> m_element;
    std::u16string m_path;
    DWORD m_flags = 0;
    std::u16string m_groupEdit;
    bool m_ownText = false;
    bool m_modalEdit = false;
    QString m_text;
    QString m_summary;
    bool m_collapsing = false;
};
