// The three pages of the search wizard and the address-range dialog.
#include <atomic>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>
#include <QToolTip>
#include <QTreeWidget>
#include <QValidator>

#include "guikit/combocompletion.h"
#include "guikit/snakectrl.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/ui/qt/qttext.h"
#include "serversearch/wizard/searchwizard.h"
#include "trace/trace.h"

namespace NSServerSearch {

namespace wizard_pages {

constexpr CLSID kLocalServerClass = MakeGuid("{0B3EF776-295D-11D8-823E-0008C7B3416D}");

// Places a control by dialog units.
template <class W>
W* Place(CResDialog* dialog, int id, W* widget, int x, int y, int w, int h)
{
    // Geometry is given in dialog units and turned into pixels through the dialog's own factors,
    // so the coordinates in the constructors below are not pixels.
    const DialogUnits& u = dialog->Units();
    widget->setGeometry(u.ToPixelsX(x), u.ToPixelsY(y), u.ToPixelsX(w), u.ToPixelsY(h));
    // An id of 0 leaves the widget unregistered; the constructors below rely on registration when
    // they look controls up again through Control(id).
    if (id != 0)
        dialog->Register(id, widget);
    return widget;
}

QGroupBox* Group(CResDialog* d, int id, int x, int y, int w, int h)
{
    return Place(d, id, new QGroupBox(d->ItemText(id), d), x, y, w, h);
}

QLabel* Label(CResDialog* d, int id, int x, int y, int w, int h)
{
    return Place(d, id, new QLabel(d->ItemText(id), d), x, y, w, h);
}

// A port box takes a whole number as typed: digits only (no sign, no group separator, no
// blank), at most 65535. In the connection box empty and 0 stand for the servers' default
// port; a proxy's port must be 1..65535, so there they are not yet acceptable. Anything else
// never reaches the box.
class PortValidator : public QValidator {
public:
    PortValidator(bool zeroIsDefault, QObject* parent) : QValidator(parent), m_zeroIsDefault(zeroIsDefault) {}
    // Invalid makes the line edit refuse the keystroke, while Intermediate lets the text stand but
    // keeps hasAcceptableInput() false. So "70000" cannot be typed, whereas a lone "0" in a proxy
    // box can be but holds back Forward.
    State validate(QString& input, int&) const override
    {
        if (input.isEmpty())
            return m_zeroIsDefault ? Acceptable : Intermediate;
        // Five characters are enough for 65535, and the limit keeps toInt() below from
        // overflowing. Leading zeros count towards it: "00080" passes as 80, "000080" is refused.
        if (input.size() > 5)
            return Invalid;
        // The characters are compared one by one because toInt() alone would let a sign or
        // surrounding blanks through.
        for (QChar c : input)
            if (c < u'0' || c > u'9')
                return Invalid;
        const int value = input.toInt();
        if (value > 65535)
            return Invalid;
        return value == 0 && !m_zeroIsDefault ? Intermediate : Acceptable;
    }

private:
    bool m_zeroIsDefault;
};

QLineEdit* PortBox(CResDialog* d, int id, int x, int y, int w, int h, bool zeroIsDefault)
{
    auto* box = Place(d, id, new QLineEdit(d), x, y, w, h);
    // setValidator() does not take ownership, so the box is made the validator's parent and
    // destroys it along with itself.
    box->setValidator(new PortValidator(zeroIsDefault, box));
    const QString range = zeroIsDefault
                              ? QStringLiteral("Port: a whole number from 1 to 65535; empty or 0 is %1")
                                    .arg(kDefaultConnectionPort)
                              : QStringLiteral("Proxy port: a whole number from 1 to 65535");
    box->setToolTip(range);
    // A refused key or paste says why where it was typed.
    QObject::connect(box, &QLineEdit::inputRejected, box,
                     [box, range] { QToolTip::showText(box->mapToGlobal(QPoint(0, box->height())), range, box); });
    return box;
}

std::u16string TextOf(const QLineEdit* box) { return box->text().toStdU16String(); }

// A box's number; 0 for a text the box does not accept (a stored value out of range).
int NumberOf(const QLineEdit* box) { return box->hasAcceptableInput() ? box->text().toInt() : 0; }

// The tick boxes of the result list: 1 empty, 2 ticked, 3 partly ticked.
QIcon TickIcon(int image)
{
    // Draws on a transparent 16 by 16 pixmap. Image 1 gets the bare frame, 2 adds a check mark and
    // 3 a filled square.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(60, 70, 90));
    p.setBrush(Qt::white);
    // The half-pixel coordinates put the one-pixel pen on pixel centres, so the antialiased frame
    // stays sharp: its edges lie at 2.5 and 13.5.
    p.drawRect(QRectF(2.5, 2.5, 11, 11));
    if (image == 2) {
        p.setPen(QPen(QColor(20, 110, 40), 2));
        p.drawPolyline(QPolygonF({QPointF(4.5, 8), QPointF(7, 11), QPointF(11.5, 5)}));
    } else if (image == 3) {
        p.fillRect(QRectF(5, 5, 6, 6), QColor(80, 110, 160));
    }
    return QIcon(pixmap);
}

// Finds out whether the server is there by really creating an instance and releasing it at once. A
// failure for whatever reason counts as absent, so the caller learns no cause.
bool ProbeLocalServer()
{
    IUnknown* local = nullptr;
    const bool present = SUCCEEDED(CoCreateInstance(kLocalServerClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                                    reinterpret_cast<void**>(&local))) && local != nullptr;
    if (local != nullptr)
        local->Release();
    return present;
}

// Null selects ProbeLocalServer. The atomic lets one thread set the probe while another constructs
// a page.
std::atomic<LocalServerProbe> g_localServerProbe{nullptr};

}   // namespace wizard_pages

using namespace wizard_pages;

// Takes effect for pages constructed afterwards: a location page calls the probe once, in its
// constructor, and keeps the answer. Passing null brings back the built-in probe.
void SetLocalServerProbe(LocalServerProbe probe)
{
    g_localServerProbe = probe;
}

// ---- CIpAddressCtrl ---------------------------------------------------------------------

CIpAddressCtrl::CIpAddressCtrl(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    for (int i = 0; i < 4; ++i) {
        m_octets[i] = new QSpinBox(this);
        m_octets[i]->setRange(0, 255);
        m_octets[i]->setButtonSymbols(QAbstractSpinBox::NoButtons);
        m_octets[i]->setAlignment(Qt::AlignCenter);
        m_octets[i]->setObjectName(QStringLiteral("octet%1").arg(i));
        row->addWidget(m_octets[i]);
        if (i < 3)
            row->addWidget(new QLabel(QStringLiteral("."), this));
    }
}

// The first box shows the highest byte. For 0xC0A80101 the shifts are 24, 16, 8 and 0, which gives
// 192, 168, 1 and 1.
void CIpAddressCtrl::SetAddress(DWORD a)
{
    for (int i = 0; i < 4; ++i)
        m_octets[i]->setValue(int((a >> (24 - 8 * i)) & 0xFF));
}

// The inverse of SetAddress: each step moves the earlier octets up a byte and adds the next below
// them. 192, 168, 1, 1 grows as 0xC0, 0xC0A8, 0xC0A801, 0xC0A80101.
DWORD CIpAddressCtrl::GetAddress() const
{
    DWORD a = 0;
    for (int i = 0; i < 4; ++i)
        a = (a << 8) | DWORD(m_octets[i]->value() & 0xFF);
    return a;
}

// ---- CNetIpRangeDlg ---------------------------------------------------------------------

CNetIpRangeDlg::CNetIpRangeDlg(QWidget* parent)
    : CNivoDialog(WizardResourceModule(), IDD_NET_IP_RANGE, 1356, 1326, 11352, 1362, 0, parent)
{
    Label(this, 10062, 7, 9, 60, 10);
    m_firstBox = Place(this, 10064, new CIpAddressCtrl(this), 70, 7, 92, 13);
    Label(this, 10063, 7, 25, 60, 10);
    m_lastBox = Place(this, 10065, new CIpAddressCtrl(this), 70, 23, 92, 13);
    auto* ok = Place(this, kIdOk, new CNivoButton(this), 62, 44, 50, 12);
    ok->setText(ItemText(kIdOk));
    auto* cancel = Place(this, kIdCancel, new CNivoButton(this), 112, 44, 50, 12);
    cancel->setText(ItemText(kIdCancel));
    connect(ok, &QAbstractButton::clicked, this, &QDialog::accept);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
}

// The caller sets m_first and m_last before DoModal(); they are copied into the boxes here and
// come back from them in accept().
BOOL CNetIpRangeDlg::OnInitDialog()
{
    CNivoDialog::OnInitDialog();
    m_firstBox->SetAddress(m_first);
    m_lastBox->SetAddress(m_last);
    return TRUE;
}

// The one place that writes the members back. Cancel goes to reject(), so the caller's values stay
// as they were and it must test the result of DoModal() before using them.
void CNetIpRangeDlg::accept()
{
    // Not checked against each other: the manager searches a reversed range at its first address.
    m_first = m_firstBox->GetAddress();
    m_last = m_lastBox->GetAddress();
    CNivoDialog::accept();
}

// ---- CSearchLocationPage ----------------------------------------------------------------

CSearchLocationPage::CSearchLocationPage(CServerHostSearchEngine& engine, QWidget* parent)
    : CNivoDialog(WizardResourceModule(), IDD_SEARCH_LOCATION, 1356, 1326, 11352, 1362, 0, parent), m_engine(engine)
{
    // A dialog is a window of its own by default; this flag makes it a plain child widget that can
    // be embedded as a page.
    setWindowFlags(Qt::Widget);
    auto* group = Group(this, 16441, 4, 2, 287, 224);
    // The index in m_area is the search area less one, as GetSearchArea reports it, and not the
    // position on screen: index 2 is the top row. The buttons are created from top to bottom
    // because Qt's default tab order follows creation.
    m_area[2] = Place(this, 16440, new QRadioButton(ItemText(16440), this), 12, 14, 200, 10);
    m_area[0] = Place(this, 16438, new QRadioButton(ItemText(16438), this), 12, 27, 200, 10);
    m_area[1] = Place(this, 16439, new QRadioButton(ItemText(16439), this), 12, 40, 70, 10);
    m_computer = Place(this, 19180, new CComboCompletion(this), 84, 38, 200, 13);
    m_area[3] = Place(this, 16443, new QRadioButton(ItemText(16443), this), 12, 53, 200, 10);
    Label(this, 1211, 12, 70, 150, 10);
    m_port = PortBox(this, 1212, 232, 68, 52, 13, true);
    m_useProxy = Place(this, 1201, new QCheckBox(ItemText(1201), this), 12, 88, 150, 10);
    // These arrays share one index with m_kind, m_address and m_proxyPort: 0 is HTTPS, 1 SOCKS4
    // and 2 SOCKS5. ReadProxyFields and LoadNetworkOptions depend on this order, so a reordered
    // row must be changed there too.
    const int kinds[3] = {210, 208, 209}, addresses[3] = {1204, 1202, 1208}, labels[3] = {1206, 1205, 1209},
              ports[3] = {1207, 1203, 1210};
    for (int i = 0; i < 3; ++i) {
        // The rows are 17 units apart, at 104, 121 and 138. Buttons and labels are shifted by a
        // unit or two to line up with the text in the edit boxes.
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
    for (int id : {19180, 1204, 1202, 1208, 211, 212})
        m_layout.Add(Control(id), kAnchorStretchX);
    for (int id : {1212, 1206, 1207, 1205, 1203, 1209, 1210})
        m_layout.Add(Control(id), kAnchorRightSide);

    // The box is enabled before it is focused because a disabled widget cannot take the focus.
    connect(m_area[1], &QRadioButton::clicked, this, [this] {
        m_computer->setEnabled(true);
        m_computer->setFocus();
    });
    for (QRadioButton* r : m_area)
        connect(r, &QRadioButton::toggled, this, [this] { UpdateDialogControls(); });
    for (QRadioButton* r : m_kind)
        connect(r, &QRadioButton::toggled, this, [this] { UpdateDialogControls(); });
    connect(m_useProxy, &QCheckBox::toggled, this, [this] { UpdateDialogControls(); });
    // The combo's line edit is a child of the combo and not of the page, so the loop over
    // children() below misses it and it needs a filter of its own.
    m_computer->installEventFilter(this);
    if (m_computer->lineEdit() != nullptr)
        m_computer->lineEdit()->installEventFilter(this);
    // With the page as filter, Enter, Escape and Space are seen before the focused control acts on
    // them. This runs after the controls are created, since widgets added later would not be
    // covered.
    for (QObject* child : children())
        if (auto* w = qobject_cast<QWidget*>(child); w && w != m_computer)
            w->installEventFilter(this);
    // The controls' state is also worked out again ten times a second, beside the toggled signals,
    // once OnInitDialog has started the timer.
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, [this] { UpdateDialogControls(); });

    // The host video system's local server: present when it can be made.
    const LocalServerProbe probe = g_localServerProbe.load();
    // Asked once and remembered; a server that appears or goes away while the page lives is not
    // noticed.
    m_localServer = probe != nullptr ? probe() : ProbeLocalServer();
}

CSearchLocationPage::~CSearchLocationPage()
{
    // Saves once more for a page destroyed without a hide event. This still uses the engine's
    // option tree, so the engine must outlive the page.
    SaveNetworkOptions();
}

BOOL CSearchLocationPage::OnInitDialog()
{
    CNivoDialog::OnInitDialog();
    m_timer.start();
    LoadNetworkOptions();
    // Set only after the controls hold the stored options. Until then SaveNetworkOptions does
    // nothing, so a page that was created but never initialised cannot overwrite the options with
    // empty boxes.
    m_loaded = true;
    FillComputerHistory();
    // Without a local server the first area cannot be chosen, and the third becomes the starting
    // choice instead.
    m_area[0]->setEnabled(m_localServer);
    (m_localServer ? m_area[0] : m_area[2])->setChecked(true);
    UpdateDialogControls();
    return TRUE;
}

// Returns 1 to 4, the index in m_area plus one, or 0 when no area is checked. The numbers tested
// in CanGoForward and UpdateDialogControls are these, so "area 1" means m_area[0].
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

// NumberOf yields 0 for a text the validator does not accept, so a stored 70000 ends up at the
// default port just as an empty box does.
UINT CSearchLocationPage::GetPort()
{
    // An empty or 0 port is the servers' default, as the save stores and shows it: port 0
    // would send every probe nowhere.
    const int port = m_port->text().isEmpty() ? 0 : NumberOf(m_port);
    return port == 0 ? UINT(kDefaultConnectionPort) : UINT(port);
}

// The text is built again from the controls on each call, so it includes edits that have not been
// saved yet.
std::u16string CSearchLocationPage::GetProxyText()
{
    BuildProxyText();
    return m_proxyText;
}

SProxyFields CSearchLocationPage::ReadProxyFields() const
{
    SProxyFields f;
    f.useProxy = m_useProxy->isChecked();
    // 208, 209 and 210 are also what the save stores as proxyType. 0 means that no kind is
    // checked, which SaveNetworkOptions treats separately.
    f.kind = m_kind[1]->isChecked() ? 208 : m_kind[2]->isChecked() ? 209 : m_kind[0]->isChecked() ? 210 : 0;
    f.httpsAddress = TextOf(m_address[0]);
    // An empty or unacceptable port reads as 0 here. It is therefore saved as 0 and shown as "0"
    // at the next load, which the validator does not accept for a proxy.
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
    // The namespace has to be spelled out: inside the class the plain name finds this member,
    // which takes no arguments. The previous text is handed in along with the fields.
    m_proxyText = NSServerSearch::BuildProxyText(ReadProxyFields(), m_proxyText);
}

BOOL CSearchLocationPage::CanGoForward() const
{
    // The port box holds what its validator accepts, but a stored value is shown as it is:
    // Forward waits until the box is acceptable (empty and 0 are: they search 3107).
    const int area = GetSearchArea();
    // The first area needs no computer name and does not use the proxy, so a half-filled proxy
    // section does not hold it back.
    if (area == 1)
        return m_port->hasAcceptableInput();
    if (area == 2 && m_computer->currentText().isEmpty())
        return FALSE;
    if (!m_port->hasAcceptableInput())
        return FALSE;
    if (!m_useProxy->isChecked())
        return TRUE;
    // The checked kind alone is examined; incomplete entries in the other two rows do not matter.
    // SOCKS5 with an address but port 0 gives false, and so does a ticked proxy box with no kind
    // checked, which falls out of the loop.
    for (int i = 0; i < 3; ++i)
        if (m_kind[i]->isChecked())
            return !m_address[i]->text().isEmpty() && m_proxyPort[i]->hasAcceptableInput();
    return FALSE;
}

// Derives the enabled state from the checked buttons alone and changes no value, so it can run at
// any time, from the signals as well as from the timer.
void CSearchLocationPage::UpdateDialogControls()
{
    const int area = GetSearchArea();
    Control(1211)->setEnabled(area != 4);
    m_port->setEnabled(area != 4);
    m_computer->setEnabled(m_area[1]->isChecked());
    m_useProxy->setEnabled(area != 1);
    // In the first area the proxy rows go grey although the tick stays, so switching to another
    // area brings the earlier proxy choice back.
    const bool proxy = m_useProxy->isChecked() && area != 1;
    for (int i = 0; i < 3; ++i) {
        m_kind[i]->setEnabled(proxy);
        const bool on = proxy && m_kind[i]->isChecked();
        m_address[i]->setEnabled(on);
        m_proxyPort[i]->setEnabled(on);
        // The label ids do not rise with the index, hence the explicit mapping; it must match the
        // labels array in the constructor.
        Control(i == 0 ? 1206 : i == 1 ? 1205 : 1209)->setEnabled(on);
    }
    const bool socks5 = proxy && m_kind[2]->isChecked();
    // User name and password, with their labels, belong to SOCKS5 alone.
    for (int id : {211, 212, 213, 214})
        Control(id)->setEnabled(socks5);
}

void CSearchLocationPage::LoadNetworkOptions()
{
    // The loaded options are kept in m_options because SaveNetworkOptions takes the proxy type
    // from there when no kind is checked.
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
    // Comes last, since it reads the controls filled above.
    BuildProxyText();
}

// Runs at each hide and again in the destructor, so it must stand being repeated. It also changes
// what is seen: an empty, zero or unacceptable port box is rewritten with the default before it is
// read.
void CSearchLocationPage::SaveNetworkOptions()
{
    if (!m_loaded)
        return;
    // Empty and 0 are stored and searched as the default; so is a stored value the box does
    // not accept, which never reached a search.
    if (m_port->text().isEmpty() || NumberOf(m_port) == 0)
        m_port->setText(QString::number(kDefaultConnectionPort));
    const SProxyFields f = ReadProxyFields();
    SNetworkOptions o;
    o.connectionPort = DWORD(NumberOf(m_port));
    o.useProxy = f.useProxy;
    // With no kind checked, the type loaded or saved last is kept, so the stored choice is not
    // replaced by 0.
    o.proxyType = f.kind != 0 ? f.kind : m_options.proxyType;
    o.httpsAddress = f.httpsAddress;
    o.httpsPort = DWORD(f.httpsPort);
    o.socks4Address = f.socks4Address;
    o.socks4Port = DWORD(f.socks4Port);
    o.socks5Address = f.socks5Address;
    o.socks5Port = DWORD(f.socks5Port);
    o.socks5User = f.socks5User;
    o.socks5Password = f.socks5Password;
    // A password that cannot be protected is not stored; the rest is.
    (void)NSServerSearch::SaveNetworkOptions(m_engine.GetOptionTree(), o);
    // Brings the fallback for the proxy type up to date for the next save.
    m_options = o;
    BuildProxyText();
}

void CSearchLocationPage::FillComputerHistory()
{
    const std::vector<std::u16string> names = ReadComputerHistory(m_engine.GetOptionTree());
    if (names.empty())
        return;
    // clear() also wipes the edit line of an editable combo, and adding items can select the first
    // one, so the typed text is kept aside and put back at the end.
    const QString text = m_computer->currentText();
    m_computer->clear();
    for (const std::u16string& n : names)
        m_computer->addItem(FromUtf16(n));
    m_computer->setCurrentText(text);
}

// The name is stored when the user leaves the box and not at each keystroke, so half-typed names
// stay out of the history. The list is then read again to show what was stored.
void CSearchLocationPage::OnComputerKillFocus()
{
    const std::u16string text = ComputerText();
    if (text.empty())
        return;
    AddComputerHistory(m_engine.GetOptionTree(), text);
    FillComputerHistory();
}

// Hiding happens whenever the wizard switches to another page, so the options are stored by the
// time the next page is in use.
void CSearchLocationPage::hideEvent(QHideEvent* event)
{
    SaveNetworkOptions();
    CNivoDialog::hideEvent(event);
}

void CSearchLocationPage::resizeEvent(QResizeEvent* event)
{
    CNivoDialog::resizeEvent(event);
    m_layout.Reposition();
}

// True means the key is used up. Enter is passed on as an event to whoever listens to the page;
// Escape and Space end here, since a dialog's own handling of Escape would reject and close the
// page.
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
    // Focus can leave through the combo or through its line edit, so both are tested. The event is
    // not consumed: the widget still needs it to update its own state.
    if (event->type() == QEvent::FocusOut &&
        (watched == m_computer || (m_computer->lineEdit() != nullptr && watched == m_computer->lineEdit())))
        OnComputerKillFocus();
    return CNivoDialog::eventFilter(watched, event);
}

// Covers keys pressed while the page itself has the focus; those of the child controls already
// went through eventFilter.
void CSearchLocationPage::keyPressEvent(QKeyEvent* event)
{
    if (!HandleKey(event->key()))
        CNivoDialog::keyPressEvent(event);
}

// ---- CSearchNetworkOptionsPage ----------------------------------------------------------

namespace wizard_pages {

// Reads the page's vector directly and keeps no copy, so Reset() has to follow each change of the
// vector. The vector must outlive the model.
class RangeModel : public QAbstractTableModel {
public:
    explicit RangeModel(std::vector<SAddressPair>& ranges, QObject* parent)
        : QAbstractTableModel(parent), m_ranges(ranges)
    {
    }
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_ranges.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The row is checked against the present size because a view may still ask with an old
        // index after the vector has shrunk.
        if (role != Qt::DisplayRole || !index.isValid() || std::size_t(index.row()) >= m_ranges.size())
            return {};
        const SAddressPair& r = m_ranges[std::size_t(index.row())];
        return FromUtf16(FormatIpv4(index.column() == 0 ? r.first : r.last));
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return WizardString(section == 0 ? 1136 : 1137);
    }
    // Attached views read everything again, and they lose their selection and current row, which
    // is why Redraw remembers the row.
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    std::vector<SAddressPair>& m_ranges;
};

}   // namespace wizard_pages

CSearchNetworkOptionsPage::CSearchNetworkOptionsPage(CServerHostSearchEngine& engine,
                                                     std::vector<SAddressPair>& ranges, QWidget* parent)
    : CNivoDialog(WizardResourceModule(), IDD_SEARCH_NETWORK_OPTIONS, 1356, 1326, 11352, 1362, 0, parent),
      m_engine(engine), m_ranges(ranges)
{
    setWindowFlags(Qt::Widget);
    auto* outer = Group(this, 16441, 4, 2, 287, 224);
    auto* rangeGroup = Group(this, 16958, 10, 14, 275, 116);
    m_list = Place(this, 16961, new QTableView(this), 16, 26, 200, 98);
    m_add = Place(this, 16962, new CNivoButton(this), 224, 26, 54, 12);
    m_change = Place(this, 16963, new CNivoButton(this), 224, 42, 54, 12);
    m_delete = Place(this, 16964, new CNivoButton(this), 224, 58, 54, 12);
    m_add->setText(ItemText(16962));
    m_change->setText(ItemText(16963));
    m_delete->setText(ItemText(16964));
    auto* speedGroup = Group(this, 16967, 10, 134, 275, 86);
    auto* minLabel = Label(this, 16968, 16, 148, 22, 10);
    m_speed = Place(this, 16966, new QSlider(Qt::Horizontal, this), 40, 146, 210, 14);
    auto* maxLabel = Label(this, 16969, 254, 148, 26, 10);
    m_speedText = Place(this, 16971, new QPlainTextEdit(this), 16, 164, 263, 50);
    m_speedText->setReadOnly(true);
    // The slider's positions are the speed numbers themselves, 1 to 4, as stored in the options
    // and given to GetSearchSpeedInfo.
    m_speed->setRange(1, 4);
    m_speed->setPageStep(1);
    m_speed->setTickPosition(QSlider::TicksBelow);

    auto* model = new RangeModel(m_ranges, this);
    m_model = model;
    m_list->setModel(model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_list->setShowGrid(false);

    m_layout.Clear(this);
    m_layout.Add(outer, kAnchorStretch);
    m_layout.Add(rangeGroup, kAnchorStretch);
    m_layout.Add(m_list, kAnchorStretch);
    for (QWidget* w : {static_cast<QWidget*>(m_add), static_cast<QWidget*>(m_change),
                       static_cast<QWidget*>(m_delete), static_cast<QWidget*>(maxLabel)})
        m_layout.Add(w, kAnchorBottomRight);
    for (QWidget* w : {static_cast<QWidget*>(speedGroup), static_cast<QWidget*>(m_speed),
                       static_cast<QWidget*>(m_speedText)})
        m_layout.Add(w, kAnchorStretchXBottom);
    m_layout.Add(minLabel, kAnchorBottomLeft);

    connect(m_add, &QAbstractButton::clicked, this, [this] { OnAdd(); });
    connect(m_change, &QAbstractButton::clicked, this, [this] { OnChange(); });
    connect(m_delete, &QAbstractButton::clicked, this, [this] { OnDelete(); });
    connect(m_speed, &QSlider::valueChanged, this, [this] { UpdateSpeedText(); });
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, [this] { UpdateDialogControls(); });
}

CSearchNetworkOptionsPage::~CSearchNetworkOptionsPage()
{
    // Comes first, while the slider still exists.
    SaveSpeed();
    // The view goes before the model it reads from.
    delete m_list;
    delete m_model;
}

BOOL CSearchNetworkOptionsPage::OnInitDialog()
{
    CNivoDialog::OnInitDialog();
    m_timer.start();
    LoadSpeed();
    // Set after LoadSpeed so that SaveSpeed cannot store the slider's initial position over the
    // stored speed.
    m_loaded = true;
    // Geometry and caption are read before SetSkin and put back after it, so the button keeps its
    // place and text whatever the skin sets.
    for (CNivoButton* b : {m_add, m_change, m_delete}) {
        b->SetEdgeFlags(0);
        const QString text = b->text();
        const QRect g = b->geometry();
        b->SetSkin(1326, 0);
        b->setGeometry(g);
        b->setText(text);
    }
    Redraw();
    UpdateDialogControls();
    return TRUE;
}

void CSearchNetworkOptionsPage::LoadSpeed()
{
    // With signals blocked, valueChanged does not reach UpdateSpeedText, so it is called directly.
    // That also fills the text when the stored speed equals the slider's present position, where
    // no signal would come. setValue() pulls a stored number outside 1 to 4 back into the range.
    const QSignalBlocker block(m_speed);
    m_speed->setValue(int(ReadSearchSpeed(m_engine.GetOptionTree())));
    UpdateSpeedText();
}

void CSearchNetworkOptionsPage::SaveSpeed()
{
    if (!m_loaded)
        return;
    // The speed is written only into an existing node; without one, nothing is stored. VariantCopy
    // frees the node's old value before it copies the new one.
    if (COptionNode* node = m_engine.GetOptionTree().FindNode("NetworkOptions/SearchSpeed")) {
        CComVariant v(LONG(m_speed->value()));
        VariantCopy(&node->Value(), &v);
    }
}

QString CSearchNetworkOptionsPage::SpeedText() const
{
    return m_speedText->toPlainText();
}

void CSearchNetworkOptionsPage::UpdateSpeedText()
{
    const SSearchSpeedInfo info = GetSearchSpeedInfo(m_speed->value());
    QString format = WizardString(1129);
    // "%s ... %d sec ... %d. %s"
    format.replace(format.indexOf(QStringLiteral("%s")), 2, WizardString(info.nameId));
    // Whole seconds by integer division: 2500 ms would show as 2.
    format.replace(format.indexOf(QStringLiteral("%d")), 2, QString::number(info.timeoutMs / 1000));
    format.replace(format.indexOf(QStringLiteral("%d")), 2, QString::number(info.parallel));
    format.replace(format.indexOf(QStringLiteral("%s")), 2, WizardString(info.descriptionId));
    m_speedText->setPlainText(format);
}

// Taken from the slider as it stands, not from the option tree, so a move counts before it is
// saved. GetParallelQueries works the same way.
DWORD CSearchNetworkOptionsPage::GetReplyTimeout() const
{
    return GetSearchSpeedInfo(m_speed->value()).timeoutMs;
}

int CSearchNetworkOptionsPage::GetParallelQueries() const
{
    return GetSearchSpeedInfo(m_speed->value()).parallel;
}

// This is the current row, which Qt tracks apart from the selection: clearing the selection alone
// does not make it -1.
int CSearchNetworkOptionsPage::SelectionMark() const
{
    const QModelIndex i = m_list->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void CSearchNetworkOptionsPage::UpdateDialogControls()
{
    const bool selected = m_list->selectionModel() != nullptr && m_list->selectionModel()->hasSelection();
    m_change->setEnabled(selected);
    m_delete->setEnabled(selected);
}

// The row has to be read before Reset(), which discards it. It is selected again only if it still
// exists, and the buttons then follow the new selection.
void CSearchNetworkOptionsPage::Redraw()
{
    const int mark = SelectionMark();
    static_cast<RangeModel*>(m_model)->Reset();
    if (mark >= 0 && std::size_t(mark) < m_ranges.size())
        m_list->selectRow(mark);
    UpdateDialogControls();
}

void CSearchNetworkOptionsPage::OnAdd()
{
    CNetIpRangeDlg dialog(parentWidget());
    dialog.m_first = 0xC0A80101;
    dialog.m_last = 0xC0A801FF;
    if (dialog.DoModal() != QDialog::Accepted)
        return;
    // Appended without comparing it to the ranges already there, so duplicates and overlaps are
    // kept.
    m_ranges.push_back({dialog.m_first, dialog.m_last});
    Redraw();
}

void CSearchNetworkOptionsPage::OnChange()
{
    const int mark = SelectionMark();
    if (mark < 0 || std::size_t(mark) >= m_ranges.size())
        return;
    // The dialog works on copies of the two addresses, so cancelling leaves the range untouched.
    CNetIpRangeDlg dialog(this);
    dialog.m_first = m_ranges[std::size_t(mark)].first;
    dialog.m_last = m_ranges[std::size_t(mark)].last;
    if (dialog.DoModal() != QDialog::Accepted)
        return;
    m_ranges[std::size_t(mark)] = {dialog.m_first, dialog.m_last};
    Redraw();
}

void CSearchNetworkOptionsPage::OnDelete()
{
    const int mark = SelectionMark();
    if (mark < 0 || std::size_t(mark) >= m_ranges.size())
        return;
    m_ranges.erase(m_ranges.begin() + mark);
    // Both the selection and the current row are dropped before Redraw. Otherwise, after deleting
    // row 1 of three, Redraw would select the former row 2 that moved up into its place, and
    // another click on Delete would remove that too.
    m_list->clearSelection();
    m_list->setCurrentIndex(QModelIndex());
    Redraw();
}

void CSearchNetworkOptionsPage::hideEvent(QHideEvent* event)
{
    SaveSpeed();
    CNivoDialog::hideEvent(event);
}

void CSearchNetworkOptionsPage::resizeEvent(QResizeEvent* event)
{
    CNivoDialog::resizeEvent(event);
    m_layout.Reposition();
}

// Enter, Escape and Space that reach the page are swallowed, because a dialog's default handling
// would press a default button or close the page. Other keys go on as usual.
void CSearchNetworkOptionsPage::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Space)
        return;
    CNivoDialog::keyPressEvent(event);
}

// ---- CSearchResultPage ------------------------------------------------------------------

class CResultModel : public QAbstractTableModel {
public:
    CResultModel(CSearchResultPage& page, QObject* parent) : QAbstractTableModel(parent), m_page(page)
    {
        // Indices 1 to 3 match TickIcon's numbering; entry 0 stays an empty icon and is not used.
        for (int i = 1; i <= 3; ++i)
            m_icons[i] = TickIcon(i);
    }
    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : int(m_page.m_records.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || std::size_t(index.row()) >= m_page.m_records.size())
            return {};
        const SServerInfo& r = m_page.m_records[std::size_t(index.row())];
        if (role == Qt::DisplayRole) {
            switch (index.column()) {
            case 0: return FromUtf16(r.computerName + u" (" + r.addressText + u")");
            case 1: return FromUtf16(r.kindLabel);
            case 2: return FromUtf16(r.version);
            default: return FromUtf16(r.summary);
            }
        }
        // versionMatches doubles as the row's tick: clicks change it later, so after a toggle it
        // no longer tells anything about the version. The colour in column 2 therefore compares
        // the versions afresh.
        if (role == Qt::DecorationRole && index.column() == 0)
            return m_icons[r.versionMatches ? 2 : 1];
        if (role == Qt::ForegroundRole && index.column() == 2) {
            // Equal to the installed version is green, a negative comparison olive and a positive
            // one dark red.
            const int c = CompareVersions(r.version, m_page.m_installed);
            return QColor(c == 0 ? QColor(0, 128, 0) : c < 0 ? QColor(128, 128, 0) : QColor(128, 0, 0));
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal)
            return {};
        if (role == Qt::DisplayRole)
            return WizardString(1115 + UINT(section));
        // The header states 0, 1 and 2 (none, all, some) lie one below the icon numbers, so "some"
        // shows icon 3, the partly ticked box.
        if (role == Qt::DecorationRole && section == 0)
            return m_icons[m_page.m_headerState + 1];
        return {};
    }
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    CSearchResultPage& m_page;
    QIcon m_icons[4];
};

CSearchResultPage::CSearchResultPage(CServerHostSearchEngine& engine, QWidget* parent)
    : CNivoDialog(WizardResourceModule(), IDD_SEARCH_RESULT, 1356, 1326, 11352, 1362, 0, parent)
{
    (void)engine;
    setWindowFlags(Qt::Widget);
    // Read once, so the version colours of a page keep one reference.
    m_installed = GetInstalledVersion();
    auto* group = Group(this, 16441, 4, 2, 287, 224);
    m_snake = Place(this, 16643, new CEZSnakeCtrl(this), 10, 14, 275, 7);
    m_results = Place(this, 16644, new QTableView(this), 10, 24, 275, 126);
    m_messages = Place(this, 16645, new QTreeWidget(this), 10, 154, 275, 66);
    auto* model = new CResultModel(*this, this);
    m_model = model;
    m_results->setModel(model);
    m_results->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_results->setShowGrid(true);
    m_results->verticalHeader()->hide();
    m_results->setIconSize(QSize(16, 16));
    m_results->setWordWrap(false);
    m_results->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    const int widths[4] = {120, 200, 80, 400};
    for (int i = 0; i < 4; ++i)
        m_results->setColumnWidth(i, widths[i]);
    m_messages->setRootIsDecorated(false);
    m_messages->setHeaderLabels({WizardString(1477)});
    m_layout.Clear(this);
    m_layout.Add(group, kAnchorStretch);
    m_layout.Add(m_results, kAnchorStretch);
    m_layout.Add(m_snake, kAnchorStretchX);
    m_layout.Add(m_messages, kAnchorStretchXBottom);

    // 3 is not a state but a request to flip; SetCheckState works out the new one.
    connect(m_results->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == 0)
            SetCheckState(3);
    });
    // A click toggles the tick only when it lands on the icon; elsewhere in the row it just
    // selects.
    connect(m_results, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (!index.isValid() || index.column() != 0)
            return;
        // The icon's rectangle: the decoration sits at the cell's left after the style's margin.
        const QRect cell = m_results->visualRect(index);
        const int margin = m_results->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_results) + 1;
        const QRect icon(cell.left() + margin, cell.top(), m_results->iconSize().width(), cell.height());
        // visualRect() is in viewport coordinates, so the global cursor position is mapped to the
        // viewport and not to the table, which would be off by the header's height.
        if (icon.contains(m_results->viewport()->mapFromGlobal(QCursor::pos())))
            ToggleRow(index.row());
    });
    // Search events arrive here as message numbers: 1124 brings a found server, 1125 a text whose
    // kind is in wParam. It is set up last because the handlers use the model and controls created
    // above.
    m_receiver = std::make_shared<CQtEventReceiver<SSearchEvent>>(
        this, [this](UINT message, EventParam wParam, EventParam, SSearchEvent& payload) {
            if (message == 1124)
                OnServerFound(payload.server);
            else if (message == 1125)
                OnSearchMessage(int(wParam), payload.text);
        });
}

CSearchResultPage::~CSearchResultPage()
{
    // The view and its model read the records: they go before the records do.
    delete m_results;
    delete m_model;
}

BOOL CSearchResultPage::OnInitDialog()
{
    CNivoDialog::OnInitDialog();
    SetCheckState(0);
    m_snake->SetGradientColors(0xC0C0C0, 0xC04040);
    return TRUE;
}

// Walks the ticked records with m_walk as its cursor; pass TRUE first, then FALSE until null comes
// back. With rows 0 and 2 ticked, the calls return row 0, row 2 and null. The pointer is the one
// held by the record, so it must not be used beyond the record's life without a reference of its
// own.
IMoniker* CSearchResultPage::GetNextChecked(BOOL first)
{
    if (first)
        m_walk = 0;
    while (m_walk < m_records.size()) {
        const SServerInfo& r = m_records[m_walk++];
        if (r.versionMatches)
            return r.moniker.Get();
    }
    return nullptr;
}

void CSearchResultPage::SetCheckState(int state)
{
    // A flip from "all" clears the ticks; from "none" or "some" it sets them all.
    if (state == 3)
        state = m_headerState == 1 ? 0 : 1;
    m_headerState = state;
    // State 2 changes the header alone, since the rows already hold their mixed ticks.
    if (state == 0 || state == 1)
        for (SServerInfo& r : m_records)
            r.versionMatches = state == 1;
    static_cast<CResultModel*>(m_model)->Reset();
}

void CSearchResultPage::RecomputeHeader()
{
    std::size_t ticked = 0;
    for (const SServerInfo& r : m_records)
        ticked += r.versionMatches ? 1 : 0;
    // "None" is tested before "all", so an empty list, where both counts are 0, shows an empty
    // box. Passing 0 or 1 rewrites the rows with the value they already have. Two ticked of three
    // give 2.
    SetCheckState(ticked == 0 ? 0 : ticked == m_records.size() ? 1 : 2);
}

// The row comes from a view index, so it is checked before it is used. The header follows from a
// recount, not from the row's new value.
void CSearchResultPage::ToggleRow(int row)
{
    if (row < 0 || std::size_t(row) >= m_records.size())
        return;
    m_records[std::size_t(row)].versionMatches = !m_records[std::size_t(row)].versionMatches;
    RecomputeHeader();
}

void CSearchResultPage::OnServerFound(SServerInfo& record)
{
    // The bound is tested before the search for duplicates, so once the list is full a further
    // record costs no comparisons.
    if (m_records.size() >= kMaxFoundServers) {
        // Hosts of a search answer what they like: past the bound the operator's list and
        // memory stay as they are; the rest is traced once per page.
        if (!m_foundDropped)
            TRACE_MESSAGE("warning", "search: found list holds %u servers; later ones are dropped\n",
                          unsigned(kMaxFoundServers));
        m_foundDropped = true;
        return;
    }
    // The same server can be reported more than once, and the first record wins, along with any
    // tick the user has changed. Equal pointers settle it without a call to IsEqual. A record
    // without a moniker matches nothing and is added.
    for (const SServerInfo& r : m_records) {
        if (r.moniker && record.moniker &&
            (r.moniker.Get() == record.moniker.Get() || r.moniker->IsEqual(record.moniker.Get()) == S_OK))
            return;   // the event's copy goes with the payload
    }
    // The record is moved out of the payload, so the event's server must not be read after this
    // call.
    m_records.push_back(std::move(record));
    // A new record brings its own tick, so a header showing "all" may have to change to "some".
    RecomputeHeader();
}

void CSearchResultPage::OnSearchMessage(int kind, const std::u16string& text)
{
    // An empty text adds no line but its kind still counts, so an event can stop the animation
    // silently.
    if (!text.empty()) {
        auto* item = new QTreeWidgetItem(m_messages, QStringList{FromUtf16(text)});
        m_messages->scrollToItem(item);
    }
    // Kind 6 stops the moving strip and puts it back at its start.
    if (kind == 6) {
        m_snake->Stop();
        m_snake->ResetPosition();
    }
}

void CSearchResultPage::showEvent(QShowEvent* event)
{
    CNivoDialog::showEvent(event);
    // The strip moves while the page is visible, until a message of kind 6 or hideEvent stops it.
    m_snake->Start();
}

void CSearchResultPage::hideEvent(QHideEvent* event)
{
    m_snake->Stop();
    CNivoDialog::hideEvent(event);
}

void CSearchResultPage::resizeEvent(QResizeEvent* event)
{
    // The base class handles the new size first; Reposition then moves the anchored controls.
    CNivoDialog::resizeEvent(event);
    m_layout.Reposition();
}

}   // namespace NSServerSearch
