#pragma once
// CModalPropTree: the modal host of a property tree (dialog 205). The tree dialog becomes a
// child over the template's placeholder and stretches with the dialog; OK and Cancel keep
// their distance from the lower right corner. OK closes only when the tree's apply check
// passes. The root element's "size" and "offset" ("w,h" and "x,y" in pixels) place the
// dialog: centred on its owner plus the offset (default 10,10), the size clamped between
// 200 x 100 and the available screen, the window kept on the screen.

#include <QPointer>
#include <optional>

#include "configuration/optiontree/ctrl/aligner.h"
#include "guikit/nivodialog.h"
#include "platform/ui/qt/prompt.h"

class CPropTreeDlg;
class QPushButton;

namespace OptionTreeCtrlIds {
inline constexpr UINT kModalDialog = 205;
inline constexpr int kPlaceholder = 204;
inline constexpr UINT kSkinBackground = 218;
inline constexpr UINT kSkinButtonStrip = 214;
inline constexpr UINT kSkinButtonEdge = 216;
inline constexpr int kMinWidth = 200;
inline constexpr int kMinHeight = 100;
}   // namespace OptionTreeCtrlIds

class CModalPropTree : public CNivoDialog {
public:
    // tree: not owned; it is reparented into this dialog while it runs and handed back
    // (hidden, without parent) when the dialog closes.
    CModalPropTree(HMODULE module, CPropTreeDlg* tree, QWidget* owner);
    ~CModalPropTree() override;

    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    const Align::AlignerList& Aligners() const { return m_aligners; }

    // "w,h" / "x,y": two decimal integers and a comma; nothing for any other text.
    static std::optional<QPoint> ParsePair(const std::u16string& text);
    // The dialog's rectangle: centred in `owner` plus offset, size clamped to [min, screen],
    // then moved wholly onto the screen.
    static QRect Placement(const QRect& owner, const QRect& screen, QSize size, QPoint offset);

    void accept() override;

protected:
    BOOL OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<CPropTreeDlg> m_tree;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    // The tree stretches with the dialog (all four edges); OK and Cancel follow the lower
    // right corner.
    Align::AlignerList m_aligners;
};
