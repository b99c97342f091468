/*
 * Edits a camera's basic settings, with the type at the head of a chain: a type change refills
 * connections and models, then runs the connection step, which sets the field states and refills
 * the ports. The rules come from free functions that take plain values; the page only moves data
 * between them and the controls. The search shares the page's record and timer: the page starts
 * it, and it calls back through ISearchView to show addresses, run the timer and report its end.
 */
#include "server/options/qt/camnamepage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "server/devices/cammodels.h"
#include "server/options/camtyperules.h"
#include "server/options/connectiontexts.h"
#include "server/options/driverprobeline.h"
#include "server/options/optionsresources.h"

namespace {

// Reads the value stored with the selected item, not its position. With nothing selected it
// returns the caller's fallback: the record's type for the type box, -1 for a connection or port,
// 0 for a speed.
int SelectedData(const QComboBox* box, int none)
{
    return box->currentIndex() < 0 ? none : box->currentData().toInt();
}

// A string_view need not end in a zero byte, so the length is passed along.
QString FromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}   // namespace

CCamNamePage::CCamNamePage(CCamConfig& record, const OptionsEnvironment& environment, Mode mode, QWidget* parent)
    : COptionsPage(mode == Mode::Group ? IDD_CAM_NAME_GROUP : IDD_CAM_NAME, parent),
      m_record(record),
      m_environment(environment),
      m_mode(mode),
      m_model(record.model)
{
    const UINT dialog = DialogId();
    m_name = Register(IDC_CAM_NAME, new QLineEdit(FromUtf8(record.name), this));
    m_type = Register(IDC_CAM_TYPE, new QComboBox(this));
    m_connection = Register(IDC_CONNECTION, new QComboBox(this));
    m_comPort = Register(IDC_COM_PORT, new QComboBox(this));
    m_speed = Register(IDC_SPEED, new QComboBox(this));
    m_address = Register(IDC_ADDR485, new QLineEdit(QString::number(record.addr485), this));
    m_search = Register(IDC_SEARCH, new QPushButton(DialogText(dialog, IDC_SEARCH), this));
    m_ipAddress = Register(IDC_IP_ADDRESS, new QLineEdit(FromUtf8(record.addrINet), this));
    m_user = Register(IDC_INET_USER, new QLineEdit(FromUtf8(record.iNetUser), this));
    m_password = Register(IDC_INET_PASS, NewPasswordBox(this));
    m_modelBox = Register(IDC_MODEL, new QComboBox(this));
    m_checkWork = Register(IDC_CHECK_WORK, new QCheckBox(DialogText(dialog, IDC_CHECK_WORK), this));
    m_reset = Register(IDC_RESET, new QCheckBox(DialogText(dialog, IDC_RESET), this));
    m_minutes = Register(IDC_RESET_MINUTES, new QLineEdit(QString::number(record.resetTimeout), this));
    m_checkWork->setChecked(record.checkWork != 0);
    m_reset->setChecked(record.reset != 0);

    for (int type = 0; type < kCamTypeCount; ++type)
        m_type->addItem(FromView(CameraModelName(type)), type);
    for (int speed : SerialSpeeds())
        m_speed->addItem(QString::number(speed), speed);
    m_speed->setCurrentIndex(SpeedSelection(record.commSpeed));

    auto* form = new QFormLayout(this);
    form->addRow(LabelFor(IDC_CAM_NAME), m_name);
    form->addRow(LabelFor(IDC_CAM_TYPE), m_type);
    form->addRow(LabelFor(IDC_CONNECTION), m_connection);
    form->addRow(LabelFor(IDC_COM_PORT), m_comPort);
    m_speedLabel = LabelFor(IDC_SPEED);
    form->addRow(m_speedLabel, m_speed);
    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(m_address);
    addressRow->addWidget(m_search);
    form->addRow(LabelFor(IDC_ADDR485), addressRow);
    form->addRow(LabelFor(IDC_IP_ADDRESS), m_ipAddress);
    form->addRow(LabelFor(IDC_INET_USER), m_user);
    form->addRow(LabelFor(IDC_INET_PASS), m_password);
    form->addRow(LabelFor(IDC_MODEL), m_modelBox);
    form->addRow(m_checkWork);
    auto* resetRow = new QHBoxLayout;
    resetRow->addWidget(m_reset);
    resetRow->addWidget(m_minutes);
    resetRow->addWidget(LabelFor(IDC_RESET_MINUTES));
    form->addRow(resetRow);

    // The type list is filled before the handlers are connected, so the record's own
    // connection survives the first fill.
    m_type->setCurrentIndex(m_type->findData(record.camType));
    // Called by hand because the handlers are not connected yet. This first pass fills the
    // connection, model and port lists and sets the field states.
    OnTypeChanged();
    connect(m_type, &QComboBox::currentIndexChanged, this, [this] { OnTypeChanged(); });
    connect(m_connection, &QComboBox::currentIndexChanged, this, [this] { OnConnectionChanged(); });
    connect(m_reset, &QCheckBox::toggled, this, [this] { OnResetToggled(); });
    connect(m_search, &QPushButton::clicked, this, [this] { OnSearch(); });

    m_searchTimer.setSingleShot(true);
    // The timer can fire only after a search has started it, but m_addressSearch is empty until
    // the first press of Search, hence the check.
    connect(&m_searchTimer, &QTimer::timeout, this, [this] {
        if (m_addressSearch)
            m_addressSearch->OnTimer();
    });

    // Comes after OnTypeChanged, and the handlers change enabled states only in camera mode, so
    // these controls stay disabled. The user name and password boxes are left out of the list
    // because the group's Apply reads them.
    if (m_mode == Mode::Group) {
        for (QWidget* w : std::initializer_list<QWidget*>{m_name, m_type, m_connection, m_comPort, m_speed, m_address,
                                                         m_search, m_ipAddress, m_modelBox, m_checkWork, m_reset,
                                                         m_minutes})
            w->setEnabled(false);
    }
}

CCamNamePage::~CCamNamePage()
{
    // The search goes first: it waits for a running probe and releases its connections.
    m_searchTimer.stop();
    // The search holds a reference to the probe line, so it must be destroyed while the line still
    // exists.
    m_addressSearch.reset();
    m_probeLine.reset();
}

// A record type that is not in the list leaves the box without a selection; the record's own type
// is then used, so Input() does not replace it with a made-up one.
int CCamNamePage::CurrentType() const
{
    return SelectedData(m_type, m_record.camType);
}

int CCamNamePage::CurrentConnection() const
{
    return SelectedData(m_connection, -1);
}

void CCamNamePage::OnTypeChanged()
{
    const int type = CurrentType();
    // On the first call the list is still empty and CurrentConnection() would give -1, so the
    // record's connection is the starting point. Later calls start from what the user has chosen.
    const int previous = m_connection->count() == 0 ? m_record.connection : CurrentConnection();
    const int connection = ConnectionAfterTypeChange(type, previous);
    {
        // Clearing and refilling change the current index several times. Without the blocker each
        // change would run OnConnectionChanged on a half-filled list; it runs once at the end
        // instead, even when the connection stayed the same, because the field states also depend
        // on the type.
        const QSignalBlocker quiet(m_connection);
        m_connection->clear();
        for (int offered : OfferedConnections(type))
            m_connection->addItem(FromUtf8(ConnectionDisplayText(offered)), offered);
        m_connection->setCurrentIndex(m_connection->findData(connection));
    }
    // The result is kept in m_model, so the next type change works on the model this one produced.
    m_model = ModelAfterTypeChange(type, m_model);
    FillModels(type, m_model);
    OnConnectionChanged();
}

// Takes all field states from one BasicFields call on the type, connection and reset box. The
// enabled states are for camera mode only, while the speed row is shown or hidden in both modes.
void CCamNamePage::OnConnectionChanged()
{
    const int connection = CurrentConnection();
    const BasicFieldStates f = BasicFields(CurrentType(), connection, m_reset->isChecked());
    if (m_mode == Mode::Camera) {
        m_comPort->setEnabled(f.comPort);
        m_address->setEnabled(f.address485);
        m_search->setEnabled(f.search);
        m_ipAddress->setEnabled(f.ipAddress);
        m_user->setEnabled(f.userName);
        m_password->setEnabled(f.password);
        m_modelBox->setEnabled(f.model);
        m_checkWork->setEnabled(f.checkWork);
        m_reset->setEnabled(f.reset);
        m_minutes->setEnabled(f.resetMinutes);
        m_speed->setEnabled(f.speedShown);
    }
    m_speedLabel->setVisible(f.speedShown);
    m_speed->setVisible(f.speedShown);
    FillComPorts(connection);
}

// The reset box affects only the minutes here, so the port list is not refilled and the chosen
// port is kept.
void CCamNamePage::OnResetToggled()
{
    if (m_mode == Mode::Camera)
        m_minutes->setEnabled(BasicFields(CurrentType(), CurrentConnection(), m_reset->isChecked()).resetMinutes);
}

void CCamNamePage::FillComPorts(int connection)
{
    const std::vector<int> choices = ComPortChoices(connection);
    const QSignalBlocker quiet(m_comPort);
    m_comPort->clear();
    for (int port : choices)
        m_comPort->addItem(QStringLiteral("COM%1").arg(port), port);
    // The selection is made from the record's port, not from the one shown before the refill.
    m_comPort->setCurrentIndex(ComPortSelection(choices, m_record.comm));
}

void CCamNamePage::FillModels(int camType, int model)
{
    const QSignalBlocker quiet(m_modelBox);
    m_modelBox->clear();
    for (std::string_view name : ModelNames(camType))
        m_modelBox->addItem(FromView(name));
    m_modelBox->setCurrentIndex(ModelSelection(camType, model));
}

// Collects the controls without checking them: numbers typed by the user stay as text, for the
// Apply functions to judge. Disabled and hidden fields are read as well.
BasicPageInput CCamNamePage::Input() const
{
    BasicPageInput in;
    in.name = ToUtf8(m_name->text());
    in.camType = CurrentType();
    in.connection = CurrentConnection();
    in.comPort = SelectedData(m_comPort, -1);
    in.speed = SelectedData(m_speed, 0);
    in.address485 = ToUtf8(m_address->text());
    in.ipAddress = ToUtf8(m_ipAddress->text());
    in.userName = ToUtf8(m_user->text());
    in.password = ToUtf8(m_password->text());
    in.modelIndex = m_modelBox->count() == 0 ? -1 : m_modelBox->currentIndex();
    in.checkWork = m_checkWork->isChecked();
    in.reset = m_reset->isChecked();
    in.resetMinutes = ToUtf8(m_minutes->text());
    return in;
}

bool CCamNamePage::Apply()
{
    // A group edit passes on only the user name and password; the other controls show the record
    // but are not read.
    if (m_mode == Mode::Group)
        return Report(ApplyGroupBasicPage(ToUtf8(m_user->text()), ToUtf8(m_password->text()), m_record));
    return Report(ApplyBasicPage(Input(), m_record));
}

bool CCamNamePage::Searching() const
{
    return m_addressSearch && m_addressSearch->Running();
}

void CCamNamePage::OnSearch()
{
    // CheckAddress485 puts the parsed address in start. A refused text is reported and returns
    // before anything is created or any running search is touched.
    int start = 0;
    if (!Report(CheckAddress485(ToUtf8(m_address->text()), start)))
        return;
    // The line and the search are made once and reused by later presses. The line comes first
    // because the search takes a reference to it.
    if (!m_addressSearch) {
        m_probeLine = std::make_unique<DriverProbeLine>(m_environment.drivers, m_environment.tweaksPath,
                                                        *m_environment.clock);
        m_addressSearch = std::make_unique<AddressSearch>(*m_probeLine, static_cast<ISearchView&>(*this),
                                                          *m_environment.clock);
    }
    // The settings on the page must reach the record before Start, which is given the record and
    // not the controls. This happens without Apply, so the sheet's record changes even if the page
    // is never applied.
    TakeBasicSettings(Input(), m_record);
    m_addressSearch->Start(m_record, start);
}

// Writes the address to the box and the record together, so both hold the last address shown when
// the search ends.
void CCamNamePage::ShowSearchAddress(int address)
{
    m_address->setText(QString::number(address));
    m_record.addr485 = address;
}

void CCamNamePage::StartSearchTimer(int ms)
{
    m_searchTimer.start(ms);
}

void CCamNamePage::StopSearchTimer()
{
    m_searchTimer.stop();
}

void CCamNamePage::SearchEnded(SearchEnd end, int /*address*/)
{
    emit searchEnded(end == SearchEnd::Found);
}
