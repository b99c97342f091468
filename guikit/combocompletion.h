#pragma once
// CComboCompletion: an editable combo box that completes what the user types with the
// first list entry starting with it (case-insensitive), the part not typed selected so
// the next key replaces it. Delete and Backspace never complete, so a completion can be
// taken back. Typing inside the text keeps the caret where it is. Qt's own completer is
// off.
//
// Threads: the GUI thread only.

#include <QComboBox>

class CComboCompletion : public QComboBox {
public:
    explicit CComboCompletion(QWidget* parent = nullptr);

    // Complete on the next edit update (set by every key press but Delete and Backspace).
    bool CompletePending() const { return m_complete; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnEditUpdate();

    bool m_complete = false;
};
