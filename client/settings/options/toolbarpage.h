#pragma once
// The "Toolbar" page and its button dialog. The dialog works on a copy of one button: its
// icon data are a value of that copy, so "Load" and "Restore" reach the page only through
// the dialog's OK, and the settings only through the sheet's OK.
//
// Icon files are outside input: read by Qt's ICO reader (the first icon only), files over
// 1 MiB refused, scaled to 16 x 16 and kept as an image-list stream.
//
// Threads: the GUI thread.

#include <QImage>
#include <optional>
#include <string>
#include <vector>

#include "client/settings/options/optionspage.h"

class QComboBox;
class QLabel;
class QRadioButton;
class QTreeWidget;

inline constexpr qint64 kMaxIconFileBytes = 1024 * 1024;

// The first icon of an .ico file as 16 x 16; nothing for a file that is missing, too
// large or not an icon.
std::optional<QImage> LoadIconFile(const QString& path);

class CToolButtonDlg : public CResDialog {
public:
    CToolButtonDlg(IOptionsSheetData& sheet, const std::vector<QImage>& toolbarImages, QWidget* parent = nullptr);
    SToolButton m_button;
    QRadioButton* Radio(int id) const;
    QComboBox* Combo(int id) const;
    // The image the picture shows.
    QImage Picture() const { return m_picture; }

    void OnLoad();
    void OnRestore();
    void accept() override;

protected:
    BOOL OnInitDialog() override;

private:
    void EnableControls();
    void ShowPicture(const QImage& image);
    const std::vector<QImage>& m_toolbarImages;
    bool m_noPrograms = false;
    bool m_noDevices = false;
    QLabel* m_pictureLabel;
    QImage m_picture;
};

class CToolbarPage : public COptionsPage {
public:
    CToolbarPage(IOptionsSheetData& sheet, QWidget* parent = nullptr);
    SToolbarSettings m_toolbar;
    // The toolbar's own images (a button without icon data shows its index's image).
    std::vector<QImage> m_toolbarImages;
    QTreeWidget* List() const { return m_list; }

    void OnEdit();

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    void Refill();
    QTreeWidget* m_list;
};
