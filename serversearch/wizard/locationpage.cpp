// The search wizard's page 0: where to search and how to connect, with the computer
// names typed before.
#include <atomic>

#include <QCheckBox>
#include <QKeyEvent>
#include <QRadioButton>

#include "guikit/combocompletion.h"
#include "platform/com/activation.h"
#include "platform/ui/qt/qttext.h"
#include "serversearch/wizard/searchwizard.h"
#include "serversearch/wizard/wizardcontrols.h"

namespace NSServerSearch {

using namespace wizard_pages;

namespace {

constexpr CLSID kLocalServerClass = MakeGuid("{0B3EF776-295D-11D8-823E-0008C7B3416D}");

// Finds out whether the server is there by really creating it out of process, and releases the
// object at once. Only the yes or no is kept.
bool ProbeLocalServer()
{
    IUnknown* local = nullptr;
    const bool present = SUCCEEDED(CoCreateInstance(kLocalServerClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                                    reinterpret_cast<void**>(&local))) && local != nullptr;
    if (local != nullptr)
        local->Release();
    return present;
}

// Null means the real COM activation above is used.
std::atomic<LocalServerProbe> g_localServerProbe{nullptr};

}   // namespace

// The page reads the probe in its constructor, so it has to be set before the page is made; an
// existing page keeps its answer.
void SetLocalServerProbe(LocalServerProbe probe)
{
    g_localServerProbe = probe;
}

// The indexes set here are relied on by all other methods. m_area[i] stands for search area i + 1.
// In m_kind, m_address and m_proxyPort, 0 is HTTPS, 1 is SOCKS4 and 2 is SOCKS5.
CSearchLocationPage::CSearchLocationPage(CServerHostSearchEngine& engine, QWidget* parent)
    : CNivoDialog(WizardResourceModule(), IDD_SEARCH_LOCATION, 1356, 1326, 11352, 1362, 0, parent), m_engine(engine)
{
    // Makes the dialog a plain child widget, so it can sit inside the wizard instead of opening
    // its own window.
    setWindowFlags(Qt::Widget);
    auto* group = Group(this, 16441, 4, 2, 287, 224);
    // The buttons are made in screen order, which is not index order: the top one is m_area[2],
    // search area 3.
    m_area[2] = Place(this, 16440, new QRadioButton(ItemText(16440), this), 12, 14, 200, 10);
    m_area[0] = Place(this, 16438, new QRadioButton(ItemText(16438), this), 12, 27, 200, 10);
    m_area[1] = Place(this, 16439, new QRadioButton(ItemText(16439), this), 12, 40, 70, 10);
    m_computer = Place(this, 19180, new CComboCompletion(this), 84, 38, 200, 13);
    m_area[3] = Place(this, 16443, new QRadioButton(ItemText(16443), this), 12, 53, 200, 10);
    Label(this, 1211, 12, 70, 150, 10);
    m_port = PortBox(this, 1212, 232, 68, 52, 13, true);
    m_useProxy = Place(this, 1201, new QCheckBox(ItemText(1201), this), 12, 88, 150, 10);
    // Parallel arrays with one proxy kind per index. Changing the order in one of them would pair
    // a radio button with another kind's address or port.
    const int kinds[3] = {210, 208, 209}, addresses[3] = {1204, 1202, 1208}, labels[3] = {1206, 1205, 1209},
              ports[3] = {1207, 1203, 1210};
    for (int i = 0; i < 3; ++i) {
        // The rows are 17 units apart: 104, 121 and 138.
        const int y = 104 + 17 * i;
        m_kind[i] = Place(this, kinds[i], new QRadioButton(ItemText(kinds[i]), this), 20, y + 1, 44, 10);
        m_address[i] = Place(this, addresses[i], new QLineEdit(this), 66, y, 140, 13);
        Label(this, labels[i], 212, y + 2, 18, 10);
        m_proxyPort[i] = PortBox(this, ports[i], 232, y, 52, 13, false);
    }
    Label(this, 213, 66, 158, 40, 10);
    m_user = Place(this, 211, new QLineEdit(this), 110, 156, 174, 13);
    Label(this, 214, 66, 175, 40, 10);
    m_password = Place(this, 212, new QLineEdit(this), 110, 173, 174, 13);
    m_password->setEchoMode(QLineEdit::Password);

    m_layout.Clear(this);
    m_layout.Add(group, kAnchorStretch);
    // The text boxes grow with the page width, while the ports and their labels listed next keep
    // to the right edge.
    for (int id : {19180, 1204, 1202, 1208, 211, 212})
        m_layout.Add(Control(id), kAnchorStretchX);
    for (int id : {1212, 1206, 1207, 1205, 1203, 1209, 1210})
        m_layout.Add(Control(id), kAnchorRightSide);

    // Uses clicked and not toggled, so that checking the button from code does not move the focus.
    // The box is enabled first because a disabled widget cannot take the focus.
    connect(m_area[1], &QRadioButton::clicked, this, [this] {
        m_computer->setEnabled(true);
        m_computer->setFocus();
    });
    for (QRadioButton* r : m_area)
        connect(r, &QRadioButton::toggled, this, [this] { UpdateDialogControls(); });
    for (QRadioButton* r : m_kind)
        connect(r, &QRadioButton::toggled, this, [this] { UpdateDialogControls(); });
    connect(m_useProxy, &QCheckBox::toggled, this, [this] { UpdateDialogControls(); });
    m_computer->installEventFilter(this);
    // In an editable combo box the inner line edit gets the keys and focus changes, so it needs
    // the filter too.
    if (m_computer->lineEdit() != nullptr)
        m_computer->lineEdit()->installEventFilter(this);
    // Runs after all controls exist, so Enter pressed in a child control also reaches HandleKey.
    for (QObject* child : children())
        if (auto* w = qobject_cast<QWidget*>(child); w && w != m_computer)
            w->installEventFilter(this);
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, [this] { UpdateDialogControls(); });

    // The host video system's local server: present when it can be made.
    const LocalServerProbe probe = g_localServerProbe.load();
    m_localServer = probe != nullptr ? probe() : ProbeLocalServer();
}

// Saves for a page that is destroyed without being hidden first. Without a finished OnInitDialog
// the save does nothing.
CSearchLocationPage::~CSearchLocationPage()
{
    SaveNetworkOptions();
}

BOOL CSearchLocationPage::OnInitDialog()
{
    CNivoDialog::OnInitDialog();
    m_timer.start();
    LoadNetworkOptions();
    // Set only after the boxes are filled: a save before that would write empty boxes over the
    // stored options.
    m_loaded = true;
    FillComputerHistory();
    // Without a local server the first choice is disabled and search area 3 is preselected
    // instead.
    m_area[0]->setEnabled(m_localServer);
    (m_localServer ? m_area[0] : m_area[2])->setChecked(true);
    UpdateDialogControls();
    return TRUE;
}

// Answers the button's index plus one, so m_area[2] gives 3, or 0 when no button is checked.
int CSearchLocationPage::GetSearchArea() const
{
    for (int i = 0; i < 4; ++i)
        if (m_area[i]->isChecked())
            return i + 1;
    return 0;
}

std::u16string CSearchLocationPage::ComputerText() const
{
    return m_computer->currentText().toStdU16String();
}

UINT CSearchLocationPage::GetPort()
{
    // An empty or 0 port is the servers' default, as the save stores and shows it: port 0
    // would send every probe nowhere.
    const int port = m_port->text().isEmpty() ? 0 : NumberOf(m_port);
    return port == 0 ? UINT(kDefaultConnectionPort) : UINT(port);
}

// Builds the text anew on each call, so it matches the boxes as they are now.
std::u16string CSearchLocationPage::GetProxyText()
{
    BuildProxyText();
    return m_proxyText;
}

SProxyFields CSearchLocationPage::ReadProxyFields() const
{
    SProxyFields f;
    f.useProxy = m_useProxy->isChecked();
    // The numbers do not follow the index order: m_kind[0] is 210, m_kind[1] is 208 and m_kind[2]
    // is 209. With no button checked the kind is 0, which the save takes as "keep the stored
    // type".
    f.kind = m_kind[1]->isChecked() ? 208 : m_kind[2]->isChecked() ? 209 : m_kind[0]->isChecked() ? 210 : 0;
    f.httpsAddress = TextOf(m_address[0]);
    f.httpsPort = NumberOf(m_proxyPort[0]);
    f.socks4Address = TextOf(m_address[1]);
    f.socks4Port = NumberOf(m_proxyPort[1]);
    f.socks5Address = TextOf(m_address[2]);
    f.socks5Port = NumberOf(m_proxyPort[2]);
    f.socks5User = TextOf(m_user);
    f.socks5Password = TextOf(m_password);
    return f;
}

void CSearchLocationPage::BuildProxyText()
{
    // The namespace is needed: without it the name would find this member function instead of the
    // free one.
    m_proxyText = NSServerSearch::BuildProxyText(ReadProxyFields(), m_proxyText);
}

// Area 1 needs just a valid port. Area 2 also needs a computer name, and the other areas skip that
// test. With the proxy switched on, the chosen kind must have an address and a valid port.
BOOL CSearchLocationPage::CanGoForward() const
{
    // The port box holds what its validator accepts, but a stored value is shown as it is:
    // Forward waits until the box is acceptable (empty and 0 are: they search 3107).
    const int area = GetSearchArea();
    if (area == 1)
        return m_port->hasAcceptableInput();
    if (area == 2 && m_computer->currentText().isEmpty())
        return FALSE;
    if (!m_port->hasAcceptableInput())
        return FALSE;
    if (!m_useProxy->isChecked())
        return TRUE;
    for (int i = 0; i < 3; ++i)
        if (m_kind[i]->isChecked())
            return !m_address[i]->text().isEmpty() && m_proxyPort[i]->hasAcceptableInput();
    // The proxy is switched on but no kind is chosen.
    return FALSE;
}

// Changes only what is enabled, never a value or a check mark, so it can run from each toggle and
// from the timer. Area 4 disables the port but leaves the proxy usable; area 1 does the opposite.
void CSearchLocationPage::UpdateDialogControls()
{
    const int area = GetSearchArea();
    Control(1211)->setEnabled(area != 4);
    m_port->setEnabled(area != 4);
    m_computer->setEnabled(m_area[1]->isChecked());
    m_useProxy->setEnabled(area != 1);
    // A check mark left from another area does not count while area 1 is chosen.
    const bool proxy = m_useProxy->isChecked() && area != 1;
    for (int i = 0; i < 3; ++i) {
        m_kind[i]->setEnabled(proxy);
        const bool on = proxy && m_kind[i]->isChecked();
        m_address[i]->setEnabled(on);
        m_proxyPort[i]->setEnabled(on);
        Control(i == 0 ? 1206 : i == 1 ? 1205 : 1209)->setEnabled(on);
    }
    const bool socks5 = proxy && m_kind[2]->isChecked();
    for (int id : {211, 212, 213, 214})
        Control(id)->setEnabled(socks5);
}

void CSearchLocationPage::LoadNetworkOptions()
{
    // Kept beyond the filling of the boxes: SaveNetworkOptions falls back on these values for what
    // it cannot take from a box.
    m_options = NSServerSearch::LoadNetworkOptions(m_engine.GetOptionTree());
    const SNetworkOptions& o = m_options;
    m_port->setText(QString::number(o.connectionPort));
    m_useProxy->setChecked(o.useProxy);
    m_kind[0]->setChecked(o.proxyType == kProxyTypeHttps);
    m_kind[1]->setChecked(o.proxyType == kProxyTypeSocks4);
    m_kind[2]->setChecked(o.proxyType == kProxyTypeSocks5);
    m_address[0]->setText(FromUtf16(o.httpsAddress));
    m_proxyPort[0]->setText(QString::number(o.httpsPort));
    m_address[1]->setText(FromUtf16(o.socks4Address));
    m_proxyPort[1]->setText(QString::number(o.socks4Port));
    m_address[2]->setText(FromUtf16(o.socks5Address));
    m_proxyPort[2]->setText(QString::number(o.socks5Port));
    m_user->setText(FromUtf16(o.socks5User));
    m_password->setText(FromUtf16(o.socks5Password));
    BuildProxyText();
}

// Called when the page is hidden and when it is destroyed, so it may run more than once.
void CSearchLocationPage::SaveNetworkOptions()
{
    if (!m_loaded)
        return;
    // Empty and 0 are stored and searched as the default. A value a box refuses (a stored
    // one out of range, an emptied proxy port) never reached a search: what was stored stays.
    if (m_port->hasAcceptableInput() && NumberOf(m_port) == 0)
        m_port->setText(QString::number(kDefaultConnectionPort));
    const SProxyFields f = ReadProxyFields();
    SNetworkOptions o;
    // For example, an HTTPS port box that was emptied is refused by its validator, and the port in
    // m_options is written back instead.
    o.connectionPort = PortToSave(m_port, m_options.connectionPort);
    o.useProxy = f.useProxy;
    // The kind number is stored as it is, and LoadNetworkOptions compares it with the kProxyType
    // constants, so the numbers in ReadProxyFields have to agree with those.
    o.proxyType = f.kind != 0 ? f.kind : m_options.proxyType;
    o.httpsAddress = f.httpsAddress;
    o.httpsPort = PortToSave(m_proxyPort[0], m_options.httpsPort);
    o.socks4Address = f.socks4Address;
    o.socks4Port = PortToSave(m_proxyPort[1], m_options.socks4Port);
    o.socks5Address = f.socks5Address;
    o.socks5Port = PortToSave(m_proxyPort[2], m_options.socks5Port);
    o.socks5User = f.socks5User;
    o.socks5Password = f.socks5Password;
    // A password that cannot be protected is not stored; the rest is.
    (void)NSServerSearch::SaveNetworkOptions(m_engine.GetOptionTree(), o);
    // The next save falls back on what this one wrote, not on what was loaded at the start.
    m_options = o;
    BuildProxyText();
}

void CSearchLocationPage::FillComputerHistory()
{
    const std::vector<std::u16string> names = ReadComputerHistory(m_engine.GetOptionTree());
    if (names.empty())
        return;
    // Clearing the combo box also wipes the typed text, so it is kept and put back after the names
    // are filled in.
    const QString text = m_computer->currentText();
    m_computer->clear();
    for (const std::u16string& n : names)
        m_computer->addItem(FromUtf16(n));
    m_computer->setCurrentText(text);
}

// Adds the name to the stored history and reads the list back, so the drop-down shows it at once.
// An empty box adds nothing.
void CSearchLocationPage::OnComputerKillFocus()
{
    const std::u16string text = ComputerText();
    if (text.empty())
        return;
    AddComputerHistory(m_engine.GetOptionTree(), text);
    FillComputerHistory();
}

// Leaving the page by hiding it stores the options, so they are written before the page is
// destroyed.
void CSearchLocationPage::hideEvent(QHideEvent* event)
{
    SaveNetworkOptions();
    CNivoDialog::hideEvent(event);
}

void CSearchLocationPage::resizeEvent(QResizeEvent* event)
{
    CNivoDialog::resizeEvent(event);
    // Comes after the base class has handled the new size, as the anchors are applied to it.
    m_layout.Reposition();
}

// True means the key is used up. Enter is passed on to the page's subscribers; Escape stops here,
// as a dialog would otherwise close on it.
bool CSearchLocationPage::HandleKey(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        Notify(ESearchLocationPageEvents::kEnterPressed);
        return true;
    }
    return key == Qt::Key_Escape || key == Qt::Key_Space;
}

bool CSearchLocationPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent*>(event)->key()))
        return true;
    // The focus may leave from the combo box or from its inner line edit, so both count. The event
    // is not used up: it still goes to the base class below.
    if (event->type() == QEvent::FocusOut &&
        (watched == m_computer || (m_computer->lineEdit() != nullptr && watched == m_computer->lineEdit())))
        OnComputerKillFocus();
    return CNivoDialog::eventFilter(watched, event);
}

// For keys that reach the page itself; those pressed in its controls pass through eventFilter
// first.
void CSearchLocationPage::keyPressEvent(QKeyEvent* event)
{
    if (!HandleKey(event->key()))
        CNivoDialog::keyPressEvent(event);
}

}   // namespace NSServerSearch
