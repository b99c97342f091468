#pragma once
// CSamePlaceDlg: a dialog that opens where it was last closed. The place is kept per
// dialog name (server/app/dialogplace.h); a resizable dialog keeps its size too. With the
// Ctrl key held while it opens, it opens centred instead.
//
// Threads: the GUI thread.

#include <QDialog>
#include <string>

class CSamePlaceDlg : public QDialog {
public:
    CSamePlaceDlg(std::u16string placeName, bool resizable, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

    // Moves (and for a resizable dialog sizes) the dialog to its stored place; false when
    // none is stored or Ctrl is held.
    bool LoadPlace();
    void SavePlace();

private:
    std::u16string m_placeName;
    bool m_resizable;
    bool m_placed = false;
};
