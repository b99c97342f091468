#pragma once
// CCloneDialog (dialog 212 "Clone"): asks how many copies of a group element to make. With a
// counter in the element's texts the count edit (207, with its up-down control 208 over
// 1..32767) and OK are enabled and the hint (206) is hidden; without one the dialog only
// explains (static 220, string 110) and OK stays disabled. When the dialog closes its count
// is the edit's decimal value limited to 32767; an empty edit counts 0.
//
// Threads: the GUI thread.

#include "platform/ui/qt/resdialog.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class CCloneDialog : public CResDialog {
public:
    // module may be null: the built-in English texts.
    CCloneDialog(HMODULE module, bool hasCounter, QWidget* parent = nullptr);

    // 0 until the dialog closes.
    unsigned short GetCount() const { return m_count; }
    bool HasCounter() const { return m_hasCounter; }

    QLineEdit* CountEdit() const { return m_edit; }
    QToolButton* UpButton() const { return m_up; }
    QToolButton* DownButton() const { return m_down; }
    QPushButton* OkButton() const { return m_ok; }
    QLabel* Hint() const { return m_hint; }
    QLabel* Explanation() const { return m_explanation; }

    void done(int result) override;

protected:
    BOOL OnInitDialog() override;

private:
    void Step(int delta);
    QString Text(int controlId, UINT stringId, const QString& fallback) const;

    bool m_hasCounter;
    unsigned short m_count = 0;
    QLineEdit* m_edit = nullptr;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    QPushButton* m_ok = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_explanation = nullptr;
};
