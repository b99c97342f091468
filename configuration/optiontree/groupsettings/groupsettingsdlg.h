#pragma once
// CGroupSettingsDlg (dialog 213 "Group setting"): changes the same properties of several
// objects at once. "Objects:" (210) lists the elements the group's "group-edit" path
// selects, "Properties:" (211) the child elements of the checked objects combined (merge
// mode 2, in list order), and an embedded non-modal option tree over placeholder 212 edits
// a scratch document holding the checked properties. OK copies each edited property into
// the child of that name of every checked object (merge mode 2); an object without such a
// child gets none. Every merge runs on copies first: when one fails nothing is changed and
// the dialog stays open. "Delete" (215) removes the checked objects and closes with OK;
// outside a modal tree, whose Cancel would restore them, it asks first.
//
// Objects named "clone" and objects with "hidden" or "readonly" "true" are never listed.
// Shift held while the current object moves toggles every box from the old to the new one.
// The "all" boxes (213, 214) set every box without running the per-item handlers.
//
// Threads: the GUI thread. The dialog holds one reference on the group's element and on
// every listed element until it is destroyed or its list is refilled.

#include <QPixmap>
#include <string>
#include <vector>

#include "configuration/configinterfaces.h"
#include "configuration/optiontree/ctrl/xmlpropdlgex.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "guikit/nivodialog.h"
#include "platform/com/comptr.h"

class CPropTreeDlg;
class CNivoButton;
class QCheckBox;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;

namespace GroupSettingsIds {
inline constexpr UINT kDialog = 213;
inline constexpr int kObjects = 210;
inline constexpr int kProperties = 211;
inline constexpr int kPlaceholder = 212;
inline constexpr int kAllObjects = 213;
inline constexpr int kAllProperties = 214;
inline constexpr int kDelete = 215;
inline constexpr int kFilter = 218;
inline constexpr int kClone = 219;
inline constexpr UINT kSkinBackground = 218;
inline constexpr UINT kSkinButtonStrip = 214;
inline constexpr UINT kSkinButtonEdge = 216;
}   // namespace GroupSettingsIds

class CGroupSettingsDlg : public CNivoDialog {
public:
    // element: the group's element; groupEdit: its "group-edit" path; background: handed to
    // the embedded tree (may be null).
    CGroupSettingsDlg(HMODULE module, IConfigElement* element, std::u16string groupEdit, const QPixmap& background,
                      QWidget* parent = nullptr);
    ~CGroupSettingsDlg() override;

    // The group item's runner: S_OK after OK or Delete, S_FALSE after Cancel.
    static HRESULT Run(CPropTreeDlg* owner, IConfigElement* element, const std::u16string& groupEdit,
                       const QPixmap& background);

    // Fills tree with a top-level item per listable element that xpath selects from source,
    // whose display name contains filter (case-sensitive) when one is given.
    HRESULT ReFillTree(IConfigElement* source, std::u16string_view xpath, QTreeWidget* tree, const QString* filter);
    HRESULT UpdateSettingList();
    HRESULT UpdateXmlConfig();
    HRESULT ApplyChanges();

    QTreeWidget* Objects() const { return m_objects; }
    QTreeWidget* Properties() const { return m_properties; }
    QCheckBox* AllObjects() const { return m_allObjects; }
    QCheckBox* AllProperties() const { return m_allProperties; }
    QLineEdit* Filter() const { return m_filter; }
    CNivoButton* DeleteButton() const { return m_delete; }
    CNivoButton* CloneButton() const { return m_clone; }
    QPushButton* OkButton() const { return m_ok; }
    IOptionTreeCtrl* Tree() const { return m_propDlg.Control(); }
    // The scratch document's root element.
    IConfigElement* Scratch() const { return m_scratch.m_spRootElement; }
    // The elements of the checked items of tree, in list order.
    std::vector<ComPtr<IConfigElement>> Checked(QTreeWidget* tree) const;

    void accept() override;

protected:
    BOOL OnInitDialog() override;

private:
    HRESULT InitXmlConfig();
    void SetAll(QTreeWidget* tree, bool checked);
    void OnCurrentObjectChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void OnFilterChanged();
    void OnDelete();
    // The dialog runs inside a modal tree (CModalPropTree), whose Cancel restores the document.
    bool HostUndoesOnCancel() const;
    // Runs handler once from the event queue, after the box that asked has changed.
    void Post(bool objects);
    std::vector<ComPtr<IConfigElement>>& ElementsOf(QTreeWidget* tree);

    ComPtr<IConfigElement> m_element;
    std::u16string m_groupEdit;
    QPixmap m_background;
    XmlConfig::CXmlPropDlgEx m_propDlg;
    XmlConfig::CXmlConfig m_scratch;
    QTreeWidget* m_objects = nullptr;
    QTreeWidget* m_properties = nullptr;
    QWidget* m_placeholder = nullptr;
    QCheckBox* m_allObjects = nullptr;
    QCheckBox* m_allProperties = nullptr;
    QLineEdit* m_filter = nullptr;
    CNivoButton* m_delete = nullptr;
    CNivoButton* m_clone = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    std::vector<ComPtr<IConfigElement>> m_objectElements;     // item data: index here
    std::vector<ComPtr<IConfigElement>> m_propertyElements;
    ComPtr<IConfigElement> m_combined;
    bool m_objectsPosted = false;
    bool m_propertiesPosted = false;
};

// mhcfg's share: the dialog template 213.
std::vector<ResourceItem> GroupSettingsResourceItems();
// Makes the group items of every property tree in this process open this dialog.
void InstallGroupSettingsDialog();
