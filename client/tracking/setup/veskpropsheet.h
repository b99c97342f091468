#pragma once
// The property sheet of the tracking setup: tab pages made from dialog templates, OK and
// Cancel. OK brings each page to the front in turn and takes its values over (the page's
// DoDataExchange with the range checks of ddx.h); the first page that refuses stays in
// front with the focus on the refused field, and the sheet stays open. Once every page has
// taken its values, OnApplied runs and the sheet closes with Accepted.
//
// Pages fill their controls once, when the sheet is first shown (or on InitPages), so a
// page never brought to the front still hands its values back on OK.
//
// Threads: the GUI thread.

#include <QDialog>
#include <QLabel>
#include <vector>

#include "platform/ui/qt/resdialog.h"

class QTabWidget;

class CVeskPropertyPage : public CResDialog {
public:
    CVeskPropertyPage(UINT dialogId, QWidget* parent = nullptr);

    QString Title() const { return Caption(); }
    // Runs OnInitDialog once.
    void InitPage();

protected:
    void showEvent(QShowEvent* event) override;
    // A label with the template's text of id.
    QLabel* Label(int id);

private:
    bool m_initialised = false;
};

class CVeskPropertySheet : public QDialog {
public:
    CVeskPropertySheet(const QString& title, QWidget* parent);

    void AddPage(CVeskPropertyPage* page);
    void InitPages();
    QTabWidget* Tabs() const { return m_tabs; }
    const std::vector<CVeskPropertyPage*>& Pages() const { return m_pages; }

    void accept() override;

protected:
    virtual void OnApplied() {}
    void showEvent(QShowEvent* event) override;

private:
    QTabWidget* m_tabs;
    std::vector<CVeskPropertyPage*> m_pages;
};

// Enables or disables every widget of the list (the controls a check box governs).
void EnableWidgets(const std::vector<QWidget*>& widgets, bool enable);
