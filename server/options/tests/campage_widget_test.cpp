// The camera sheet's pages as widgets: the type and connection lists and what they
// enable, the checks that keep the sheet open with their messages, and the address
// search started with "Search" against an IP-to-RS-485 server with a dome behind it.

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "server/options/optionsresources.h"
#include "server/options/qt/camnamepage.h"
#include "server/options/qt/camsheet.h"
#include "server/options/tests/probetesting.h"
#include "server/options/tests/widgettesting.h"

namespace {

// Reads the entries in box order, so comparing the result checks their order as well as their
// texts.
std::vector<std::string> Items(QComboBox* box)
{
    std::vector<std::string> items;
    for (int i = 0; i < box->count(); ++i)
        items.push_back(box->itemText(i).toStdString());
    return items;
}

// The pages' control identifiers overlap (1009 is the camera password on Basic, the
// confirmation on Access and the check on NIVO), so controls are looked up per page.
QWidget* Basic(CCamSheet& sheet)
{
    // The index is the page's position in the sheet: 0 Basic, 1 Access, 2 NIVO. A page inserted
    // between them would shift these lookups.
    return sheet.Pages()[0];
}
QWidget* Access(CCamSheet& sheet)
{
    return sheet.Pages()[1];
}
QWidget* Nivo(CCamSheet& sheet)
{
    return sheet.Pages()[2];
}

// Selects by the type value stored with the entry, not by its text or position. For a type that is
// not in the list findData gives -1, which leaves the box without a selection.
void ChooseType(CCamSheet& sheet, int camType)
{
    QComboBox* type = Ctl<QComboBox>(Basic(sheet), IDC_CAM_TYPE);
    type->setCurrentIndex(type->findData(camType));
}

// Call this after ChooseType, because a change of type refills the connection list.
void ChooseConnection(CCamSheet& sheet, int connection)
{
    QComboBox* box = Ctl<QComboBox>(Basic(sheet), IDC_CONNECTION);
    box->setCurrentIndex(box->findData(connection));
}

bool Enabled(CCamSheet& sheet, int id)
{
    return Ctl<QWidget>(Basic(sheet), id)->isEnabled();
}

// The three passwords differ, so a test that reads one back notices if two were mixed up. The
// converter connection uses a COM port and a speed, which gives the Basic page values to show for
// both.
CCamConfig PelcoOnConverter()
{
    CCamConfig r;
    r.name = "Gate";
    r.camType = kCamPelcoDVeyra;
    r.connection = kConnRS485Comm;
    r.comm = 3;
    r.commSpeed = 2400;
    r.userPass = "user-secret";
    r.adminPass = "admin-secret";
    r.iNetPass = "cam-secret";
    return r;
}

// GoogleTest builds a new fixture for each test, so the environment and the caught messages start
// fresh. The catcher collects the texts of refused checks, which the tests compare after calling
// accept.
class CamSheetTest : public ::testing::Test {
protected:
    OptionsEnvironment environment;
    MessageCatcher catcher;
};

TEST_F(CamSheetTest, TheRecordFillsTheBasicPage)
{
    CCamSheet sheet(PelcoOnConverter(), environment);
    EXPECT_EQ(Ctl<QComboBox>(Basic(sheet), IDC_CAM_TYPE)->count(), kCamTypeCount);
    EXPECT_EQ(Ctl<QComboBox>(Basic(sheet), IDC_CAM_TYPE)->currentText().toStdString(), "Pelco D (Veyra)");
    EXPECT_EQ(Items(Ctl<QComboBox>(Basic(sheet), IDC_CONNECTION)),
              (std::vector<std::string>{"QV485 hub via COM port", "QV485 hub via QVDA",
                                        "RS485 via AXIS IP server (Generic HTTP)", "RS485 converter via COM port",
                                        "RS485 via Quorvel IP server", "RS485 via Quorvel Kestrix-II IP server"}));
    EXPECT_EQ(Ctl<QComboBox>(Basic(sheet), IDC_CONNECTION)->currentData().toInt(), kConnRS485Comm);
    EXPECT_EQ(Ctl<QComboBox>(Basic(sheet), IDC_COM_PORT)->currentText().toStdString(), "COM3");
    EXPECT_EQ(Ctl<QComboBox>(Basic(sheet), IDC_COM_PORT)->count(), 32);
    EXPECT_EQ(Ctl<QComboBox>(Basic(sheet), IDC_SPEED)->currentText().toStdString(), "2400");
    // The sheet is never shown in this test, so isVisible would be false for its controls whatever
    // the page did. isHidden tells whether the control itself was hidden.
    EXPECT_FALSE(Ctl<QComboBox>(Basic(sheet), IDC_SPEED)->isHidden());
    EXPECT_EQ(Ctl<QLineEdit>(Basic(sheet), IDC_INET_PASS)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Ctl<QLineEdit>(Basic(sheet), IDC_INET_PASS)->text().toStdString(), std::string(kPasswordMarker))
        << "the password box holds the marker, never the password";
    EXPECT_EQ(Ctl<QLineEdit>(Access(sheet), IDC_USER_PASS)->text().toStdString(), std::string(kPasswordMarker));
    // PelcoOnConverter does not set a release time, so 30 comes from the record's default.
    EXPECT_EQ(Ctl<QLineEdit>(Access(sheet), IDC_RELEASE_TIME)->text().toStdString(), "30");
    EXPECT_TRUE(Enabled(sheet, IDC_ADDR485));
    // A converter on a COM port is reached by its RS-485 address; the IP address and the search
    // that goes with it stay disabled.
    EXPECT_FALSE(Enabled(sheet, IDC_IP_ADDRESS));
    EXPECT_FALSE(Enabled(sheet, IDC_SEARCH));
    EXPECT_FALSE(Enabled(sheet, IDC_CHECK_WORK));
}

// Walks one sheet through several types, so each step also checks that nothing of the previous
// type's state remains. It ends with a refused OK followed by an accepted one on the same sheet.
TEST_F(CamSheetTest, ChoosingATypeRefillsTheConnections)
{
    CCamSheet sheet(PelcoOnConverter(), environment);
    QComboBox* connection = Ctl<QComboBox>(Basic(sheet), IDC_CONNECTION);

    ChooseType(sheet, kCamCBCPt);
    EXPECT_EQ(connection->count(), 6);
    EXPECT_EQ(connection->currentData().toInt(), kConnRS485Comm) << "a connection still offered is kept";
    EXPECT_TRUE(Enabled(sheet, IDC_CHECK_WORK));
    EXPECT_TRUE(Enabled(sheet, IDC_RESET));
    // The minutes follow the reset check, not the type alone: they are disabled until the box is
    // ticked.
    EXPECT_FALSE(Enabled(sheet, IDC_RESET_MINUTES));
    Ctl<QCheckBox>(Basic(sheet), IDC_RESET)->setChecked(true);
    EXPECT_TRUE(Enabled(sheet, IDC_RESET_MINUTES));

    ChooseType(sheet, kCamHikvision);
    EXPECT_EQ(Items(connection), (std::vector<std::string>{"Hikvision"}));
    EXPECT_TRUE(Enabled(sheet, IDC_IP_ADDRESS));
    EXPECT_TRUE(Enabled(sheet, IDC_SEARCH));
    EXPECT_FALSE(Enabled(sheet, IDC_ADDR485));
    EXPECT_TRUE(Ctl<QComboBox>(Basic(sheet), IDC_SPEED)->isHidden());
    EXPECT_FALSE(Enabled(sheet, IDC_CHECK_WORK));

    ChooseType(sheet, kCamIDIS);
    EXPECT_EQ(connection->count(), 0) << "type 43 is offered no connection";
    for (int id : {IDC_COM_PORT, IDC_ADDR485, IDC_SEARCH, IDC_IP_ADDRESS, IDC_INET_USER, IDC_INET_PASS, IDC_MODEL})
        EXPECT_FALSE(Enabled(sheet, id)) << id;

    ChooseType(sheet, kCamBosch);
    EXPECT_EQ(Ctl<QComboBox>(Basic(sheet), IDC_MODEL)->count(), 14);
    EXPECT_EQ(Ctl<QComboBox>(Basic(sheet), IDC_MODEL)->currentText().toStdString(), "Bosch-AutoDome Bilinx")
        << "a Bosch camera without a model gets model 2";
    EXPECT_TRUE(Enabled(sheet, IDC_MODEL));

    ChooseType(sheet, kCamPelcoDVeyra);
    // The IDIS step left the connection list empty, so the earlier converter choice cannot be
    // relied on and the connection is chosen explicitly.
    ChooseConnection(sheet, kConnRS485QVIPHTTP);
    EXPECT_EQ(Items(Ctl<QComboBox>(Basic(sheet), IDC_COM_PORT)), (std::vector<std::string>{"COM0", "COM1"}));
    EXPECT_TRUE(Ctl<QComboBox>(Basic(sheet), IDC_SPEED)->isHidden());
    sheet.accept();
    EXPECT_EQ(catcher.messages, (std::vector<std::string>{"Wrong parameter value"})) << "the IP server needs an address";
    // A new dialog's result is 0 and QDialog::accept sets it to 1, so 0 shows that the page
    // refused before the base class was reached.
    EXPECT_EQ(sheet.result(), 0);
    EXPECT_EQ(sheet.Tabs()->currentIndex(), 0);

    Ctl<QLineEdit>(Basic(sheet), IDC_IP_ADDRESS)->setText("10.0.0.9");
    sheet.accept();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(sheet.Record().camType, kCamPelcoDVeyra);
    EXPECT_EQ(sheet.Record().connection, kConnRS485QVIPHTTP);
    EXPECT_EQ(sheet.Record().comm, 0) << "COM3 is not offered through the IP server: the first entry";
    EXPECT_EQ(sheet.Record().commSpeed, 2400) << "the speed is stored only for the converter";
    EXPECT_EQ(sheet.Record().addrINet, "10.0.0.9");
}

// The first OK fails on the second page, the next one succeeds after the boxes are corrected. The
// texts are set by code, which does not emit textEdited, so the marker cleaning plays no part
// here.
TEST_F(CamSheetTest, MismatchedPasswordsKeepTheSheetOpenOnTheAccessPage)
{
    CCamSheet sheet(PelcoOnConverter(), environment);
    Ctl<QLineEdit>(Access(sheet), IDC_USER_PASS)->setText("new");
    Ctl<QLineEdit>(Access(sheet), IDC_USER_PASS_CONFIRM)->setText("newer");
    sheet.accept();
    EXPECT_EQ(catcher.messages, (std::vector<std::string>{"Passwords do not match!"}));
    EXPECT_EQ(sheet.result(), 0);
    // The sheet opened on Basic; the tab changes because accept brings each page to the front
    // before its check and returns at once on a refusal.
    EXPECT_EQ(sheet.Tabs()->tabText(sheet.Tabs()->currentIndex()).toStdString(), "Access");
    EXPECT_EQ(sheet.Record().userPass, "user-secret");

    Ctl<QLineEdit>(Access(sheet), IDC_USER_PASS_CONFIRM)->setText("new");
    Ctl<QLineEdit>(Access(sheet), IDC_ADMIN_PASS)->clear();
    Ctl<QLineEdit>(Access(sheet), IDC_ADMIN_PASS_CONFIRM)->clear();
    sheet.accept();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(sheet.Record().userPass, "new");
    EXPECT_EQ(sheet.Record().adminPass, "") << "emptied boxes clear the password";
    // The camera password box was not touched and still holds the marker, which means the stored
    // password is kept.
    EXPECT_EQ(sheet.Record().iNetPass, "cam-secret");
}

// Delivers the key straight to the widget and returns after it was handled, so neither focus nor a
// shown window is needed. A line edit inserts the event's text, so letters must pass it; Backspace
// works from the key alone.
void Type(QWidget* target, int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
}

TEST_F(CamSheetTest, TypingIntoAMarkedBoxReplacesTheMarker)
{
    CCamSheet sheet(PelcoOnConverter(), environment);
    // The camera password box has to be enabled first, since a disabled widget ignores key
    // presses. The IP server connection enables it but also demands an address, without which the
    // OK further down would be refused.
    ChooseConnection(sheet, kConnRS485QVIPHTTP);
    Ctl<QLineEdit>(Basic(sheet), IDC_IP_ADDRESS)->setText("10.0.0.9");
    QLineEdit* camPassword = Ctl<QLineEdit>(Basic(sheet), IDC_INET_PASS);
    ASSERT_TRUE(camPassword->isEnabled());
    // Puts the cursor behind the marker with nothing selected. Typing over a selection would
    // replace the marker by itself and bypass the cleaning. The first key makes the marker plus
    // "a", which is cleaned to "a"; the second gives "ab".
    camPassword->end(false);
    Type(camPassword, Qt::Key_A, "a");
    Type(camPassword, Qt::Key_B, "b");
    EXPECT_EQ(camPassword->text().toStdString(), "ab");

    // Deleting one character of the marker empties the box: the password is cleared.
    for (int id : {IDC_ADMIN_PASS, IDC_ADMIN_PASS_CONFIRM}) {
        QLineEdit* box = Ctl<QLineEdit>(Access(sheet), id);
        box->end(false);
        // Backspace takes the last character off, and the handler then removes the rest because
        // all of it belongs to the marker. Both boxes are emptied so that password and
        // confirmation still match.
        Type(box, Qt::Key_Backspace);
        EXPECT_EQ(box->text().toStdString(), "") << id;
    }
    sheet.accept();
    ASSERT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(sheet.Record().iNetPass, "ab");
    EXPECT_EQ(sheet.Record().adminPass, "");
    EXPECT_EQ(sheet.Record().userPass, "user-secret");
}

TEST_F(CamSheetTest, PasswordsOver255BytesAreRefusedAtEntry)
{
    CCamSheet sheet(PelcoOnConverter(), environment);
    // 256 is one byte over the limit. Password and confirmation are equal, so the length is what
    // the check refuses.
    const QString longPassword(256, QChar('x'));
    Ctl<QLineEdit>(Access(sheet), IDC_ADMIN_PASS)->setText(longPassword);
    Ctl<QLineEdit>(Access(sheet), IDC_ADMIN_PASS_CONFIRM)->setText(longPassword);
    sheet.accept();
    EXPECT_EQ(sheet.result(), 0);
    EXPECT_EQ(catcher.messages,
              (std::vector<std::string>{"Administrator password is too long: 256 bytes (at most 255)"}));

    // 128 two-byte letters are 256 bytes too.
    Ctl<QLineEdit>(Access(sheet), IDC_ADMIN_PASS)->setText(QString(128, QChar(0x0436)));
    Ctl<QLineEdit>(Access(sheet), IDC_ADMIN_PASS_CONFIRM)->setText(QString(128, QChar(0x0436)));
    sheet.accept();
    EXPECT_EQ(sheet.result(), 0);
    // Neither refused attempt has written to the record.
    EXPECT_EQ(sheet.Record().adminPass, "admin-secret");
}

TEST_F(CamSheetTest, NivoNumberIsEnabledOnlyWithItsCheck)
{
    CCamSheet sheet(PelcoOnConverter(), environment);
    QCheckBox* check = Ctl<QCheckBox>(Nivo(sheet), IDC_SET_NIVO);
    QLineEdit* sensor = Ctl<QLineEdit>(Nivo(sheet), IDC_NIVO_SENSOR);
    EXPECT_EQ(check->text().toStdString(), "Trigger NIVO sensor by clicking Power button on the client");
    EXPECT_FALSE(sensor->isEnabled());
    check->setChecked(true);
    EXPECT_TRUE(sensor->isEnabled());
    // 33 is the first number above the range and 32, tried below, the last one inside it, so the
    // two attempts pin the upper bound from both sides.
    sensor->setText("33");
    sheet.accept();
    EXPECT_EQ(sheet.result(), 0);
    EXPECT_EQ(catcher.messages, (std::vector<std::string>{"Sensor number: 33 is outside 0..32"}));
    // Basic and Access accept first; the NIVO page, third in order, is the one that refuses and
    // stays in front.
    EXPECT_EQ(sheet.Tabs()->tabText(sheet.Tabs()->currentIndex()).toStdString(), "NIVO");
    sensor->setText("32");
    sheet.accept();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(sheet.Record().setNIVOSensor, 1);
    EXPECT_EQ(sheet.Record().NIVOSensor, 32);
}

TEST_F(CamSheetTest, SearchFindsTheAnsweringDomeWhileTheGuiRuns)
{
    HttpSerialFake server(4);
    // Declared before the sheet and so destroyed after it; the environment holds just a pointer to
    // this table.
    const DriverTable drivers = ProbingDrivers();
    environment.drivers = &drivers;
    CCamConfig record;
    record.name = "Dome";
    record.camType = kCamCBCPt;
    record.connection = kConnRS485QVIPHTTP;
    record.addrINet = server.Host();
    // The search starts at 3, one below the address that answers, so it has to go through one miss
    // and one hit.
    record.addr485 = 3;
    CCamSheet sheet(record, environment);
    CCamNamePage* page = sheet.BasicPage();
    ASSERT_TRUE(Enabled(sheet, IDC_SEARCH));

    // A GUI timer that notes whether it ran while a probe was waiting for its answer: it
    // cannot if the probe blocks the GUI thread.
    int ticksDuringProbe = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (ProbingTestDevice::ProbesInFlight() > 0)
            ++ticksDuringProbe;
    });
    ticker.start(5);

    bool found = false;
    bool ended = false;
    QEventLoop loop;
    QObject::connect(page, &CCamNamePage::searchEnded, [&](bool f) {
        found = f;
        ended = true;
        loop.quit();
    });
    // Ends the wait after 20 seconds if no result arrives. ended is then still false and the
    // assertion below fails, instead of the test hanging.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    Ctl<QPushButton>(Basic(sheet), IDC_SEARCH)->click();
    // The click returns while the search is still going on; its result arrives later through
    // searchEnded.
    EXPECT_TRUE(page->Searching());
    // A quit before exec has no effect, so if the search had already ended the loop would run
    // until the 20-second timer.
    if (!ended)
        loop.exec();

    ASSERT_TRUE(ended) << "the search did not end";
    EXPECT_TRUE(found);
    EXPECT_EQ(Ctl<QLineEdit>(Basic(sheet), IDC_ADDR485)->text().toStdString(), "4");
    // Address 3 was asked once without success, 4 answered, and nothing was asked after that.
    EXPECT_EQ(server.Queried(), (std::vector<int>{3, 4}));
    // At least one tick fell inside a probe, which shows that the event loop kept running while
    // the probe waited.
    EXPECT_GT(ticksDuringProbe, 0);
    EXPECT_FALSE(page->Searching());

    sheet.accept();
    EXPECT_EQ(sheet.Record().addr485, 4) << "OK keeps the address found";
}

}   // namespace
