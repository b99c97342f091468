#pragma once
// CEditWithBuddies: an edit box with up to two push buttons (CButtonBuddy) inside its right
// end, such as "..." and "Test" beside a path or an address.
//
// AttachBuddies widens the edit to the right edge of its last buddy, makes the buddies its
// children at its right end (the second rightmost), as high as its inside, and keeps its
// text clear of them with a right margin of their total width.
//
// Keyboard: Tab in the edit goes to the first buddy, Shift+Tab to the dialog's control
// before the edit; Tab on a buddy goes to the next buddy that is visible, enabled and takes
// Tab, else to the control after the edit; Shift+Tab to the previous such buddy, else to
// the control before the edit. A control reached this way has its whole text selected.
// A buddy losing the focus drops its default-button look.
//
// Threads: the GUI thread.

#include <QLineEdit>
#include <QPushButton>
#include <vector>

class CEditWithBuddies;

class CButtonBuddy : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    bool event(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class CEditWithBuddies;
    CEditWithBuddies* m_edit = nullptr;
};

class CEditWithBuddies : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

    // first must be given; second may be null.
    void AttachBuddies(CButtonBuddy* first, CButtonBuddy* second = nullptr);
    const std::vector<CButtonBuddy*>& Buddies() const { return m_buddies; }

    // Focus moves of the keyboard rules above; true when the focus moved.
    bool FocusFromEdit(bool forward);
    bool FocusFromBuddy(CButtonBuddy* buddy, bool forward);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceBuddies();
    // The dialog's control after (before) the edit in the tab order, outside the edit.
    QWidget* DialogNeighbour(bool forward) const;

    std::vector<CButtonBuddy*> m_buddies;
};
