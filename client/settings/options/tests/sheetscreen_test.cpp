// The options sheet on a 1,024 x 768 screen: its frame, OK, Cancel and every tab within the
// screen's work area, with and without a parent near the screen's corner.
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <fstream>

#include "client/settings/options/tests/optionstesting.h"
#include "testsupport/tempdir.h"

namespace {

// This program's one application gets a 1,024 x 768 offscreen screen, set up before any test
// makes it.
const bool g_smallScreen = [] {
    static TempDir folder;
    const std::string path = folder.File("screen.json");
    std::ofstream(path) << R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1024, "height": 768,)"
                           R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QByteArray::fromStdString(path));
    return true;
}();

QRect Global(const QWidget* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

using SmallScreen = OptionsSheetTest;

TEST_F(SmallScreen, SheetFramesButtonsAndTabsAreWithinTheWorkArea)
{
    ASSERT_TRUE(g_smallScreen);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(1024, 768));

    // Alone, and over a parent in the screen's bottom right corner.
    QWidget parent;
    parent.setGeometry(area.right() - 150, area.bottom() - 120, 140, 110);
    for (QWidget* owner : {static_cast<QWidget*>(nullptr), &parent}) {
        if (owner != nullptr)
            owner->show();
        bool checked = false;
        WhenModal<COptionsSheet>([&](COptionsSheet* sheet) {
            checked = true;
            EXPECT_TRUE(area.contains(sheet->frameGeometry()))
                << sheet->frameGeometry().x() << "," << sheet->frameGeometry().y() << " "
                << sheet->frameGeometry().width() << "x" << sheet->frameGeometry().height();
            auto* buttons = sheet->findChild<QDialogButtonBox*>();
            ASSERT_NE(buttons, nullptr);
            for (auto which : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
                QPushButton* button = buttons->button(which);
                EXPECT_TRUE(button->isVisible());
                EXPECT_TRUE(area.contains(Global(button))) << button->text().toStdString();
            }
            // Each tab can be brought into sight and its page lies within the sheet.
            QTabBar* bar = sheet->Tabs()->tabBar();
            for (int i = 0; i < sheet->PageCount(); ++i) {
                ASSERT_TRUE(sheet->SetActivePage(i)) << i;
                QApplication::processEvents();
                EXPECT_TRUE(bar->rect().intersects(bar->tabRect(i))) << i;
                EXPECT_TRUE(Global(sheet).contains(Global(sheet->Page(i)))) << i;
            }
            sheet->reject();
        });
        CClientSettings settings;
        EXPECT_FALSE(RunOptionsSheet(owner, settings, &m_devices));
        EXPECT_TRUE(checked);
    }
}

}   // namespace
