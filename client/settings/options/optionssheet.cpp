#include "client/settings/options/optionssheet.h"

#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>
#include <QDialogButtonBox>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "client/bindings/devicepages.h"
#include "client/bindings/keypages.h"
#include "client/devices/devicelist.h"
#include "client/hostlink/marnholtpage.h"
#include "client/settings/options/generalpages.h"
#include "client/settings/options/optionsresources.h"
#include "client/settings/options/presetnamespage.h"
#include "client/settings/options/programspage.h"
#include "client/settings/options/toolbarpage.h"

COptionsSheet::COptionsSheet(QWidget* parent) : QDialog(parent)
{
    // The sheet's title; the pages carry no Help button and neither does the sheet.
    setWindowTitle(QStringLiteral("Options"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    m_tabs = new QTabWidget(this);
    // Fourteen tabs in one row are wider than a 1,024-pixel screen: the row scrolls, so the
    // sheet is as wide as its widest page.
    m_tabs->setUsesScrollButtons(true);
    m_network = new CNetworkPage(*this);
    m_speed = new CSpeedPage(*this);
    m_misc = new CMiscPage(*this);
    m_programs = new CProgramsPage(*this);
    m_access = new CAccessPage(*this);
    m_toolbar = new CToolbarPage(*this);
    m_presetNames = new CPresetNamesPage(*this);
    m_vj = new CVJPage(*this);
    m_hotKeys = new CHotKeysPage(*this);
    m_joystick = new CJoystickPage(*this);
    m_mouse = new CMousePage(*this);
    m_nivoKeys = new CNIVOKeysPage(*this);
    m_mhKeys = new CMarnholtKeysPage(*this);
    m_marnholt = new CMarnholtPage(*this);
    // Tab order of the sheet.
    AddPage(m_network);
    AddPage(m_speed);
    AddPage(m_hotKeys);
    AddPage(m_joystick);
    AddPage(m_mouse);
    AddPage(m_misc);
    AddPage(m_programs);
    AddPage(m_access);
    AddPage(m_nivoKeys);
    AddPage(m_mhKeys);
    AddPage(m_marnholt);
    AddPage(m_toolbar);
    AddPage(m_presetNames);
    AddPage(m_vj);
    connect(m_tabs, &QTabWidget::currentChanged, this, &COptionsSheet::OnTabChanged);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ctl1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("ctl2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);
}

COptionsSheet::~COptionsSheet() = default;

void COptionsSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FitToScreen();
}

void COptionsSheet::FitToScreen()
{
    const QScreen* home = screen();
    if (home == nullptr)
        return;
    const QRect area = home->availableGeometry();
    // The frame's own parts around the client area, as the window system reports them.
    const QSize extra = frameGeometry().size() - size();
    const QSize room(std::max(0, area.width() - extra.width()), std::max(0, area.height() - extra.height()));
    if (width() > room.width() || height() > room.height())
        resize(std::min(width(), room.width()), std::min(height(), room.height()));
    const QRect frame = frameGeometry();
    const int x = std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - frame.width()));
    const int y = std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height()));
    if (QPoint(x, y) != frame.topLeft())
        move(x, y);
}

void COptionsSheet::AddPage(COptionsPage* page)
{
    m_pages.push_back(page);
    m_tabs->addTab(page, page->Caption());
}

std::vector<SSheetDevice> COptionsSheet::Devices() const
{
    std::vector<SSheetDevice> devices;
    if (m_devices == nullptr)
        return devices;
    for (const SDeviceEntry& entry : m_devices->Devices())
        devices.push_back({DeviceLabel(entry), entry.name});
    return devices;
}

const SPrograms& COptionsSheet::Programs() const
{
    return m_programs->m_programs;
}

const std::vector<SPresetName>& COptionsSheet::PresetNames() const
{
    return m_presetNames->m_names;
}

void COptionsSheet::FillFrom(const CClientSettings& settings)
{
    m_network->m_settings = settings.net;
    m_speed->m_speed = settings.speed;
    m_misc->m_powerButtonMode = settings.powerButtonMode != 0 ? 1 : 0;
    m_misc->m_tray = settings.minimizeToTray != 0 ? 1 : 0;
    m_programs->m_programs = settings.programs;
    m_access->m_access = settings.access;
    m_toolbar->m_toolbar = settings.toolbar;
    m_presetNames->m_names = settings.presetNames;
    m_vj->m_vj = settings.virtualJoystick;
    m_hotKeys->m_keys = settings.hotKeys;
    m_joystick->m_joystick = settings.joystick;
    m_mouse->m_mouse = settings.mouse;
    m_nivoKeys->m_keys = settings.nivoKeys;
    m_mhKeys->m_keys = settings.mhKeys;
    m_marnholt->m_settings = settings.hostLink;
}

void COptionsSheet::CopyTo(CClientSettings& settings) const
{
    settings.net = m_network->m_settings;
    settings.speed = m_speed->m_speed;
    settings.powerButtonMode = m_misc->m_powerButtonMode;
    settings.minimizeToTray = m_misc->m_tray;
    settings.programs = m_programs->m_programs;
    settings.access = m_access->m_access;
    settings.toolbar = m_toolbar->m_toolbar;
    settings.presetNames = m_presetNames->m_names;
    settings.virtualJoystick = m_vj->m_vj;
    settings.hotKeys = m_hotKeys->m_keys;
    settings.joystick = m_joystick->m_joystick;
    settings.mouse = m_mouse->m_mouse;
    settings.nivoKeys = m_nivoKeys->m_keys;
    settings.mhKeys = m_mhKeys->m_keys;
    settings.hostLink = m_marnholt->m_settings;
}

bool COptionsSheet::SetActivePage(int index)
{
    if (index < 0 || index >= PageCount())
        return false;
    m_tabs->setCurrentIndex(index);
    return m_tabs->currentIndex() == index;
}

void COptionsSheet::OnTabChanged(int index)
{
    if (m_reverting)
        return;
    COptionsPage* leaving = Page(m_current);
    if (leaving->Created()) {
        // The tab widget has switched already; the page being left is checked while it is
        // shown again, so a refusal leaves the focus on its field.
        m_reverting = true;
        m_tabs->setCurrentIndex(m_current);
        m_reverting = false;
        if (!leaving->OnKillActive())
            return;
        m_reverting = true;
        m_tabs->setCurrentIndex(index);
        m_reverting = false;
    }
    m_current = index;
}

void COptionsSheet::accept()
{
    COptionsPage* active = Page(m_current);
    if (active->Created() && !active->OnKillActive())
        return;
    QDialog::accept();
}

bool RunOptionsSheet(QWidget* parent, CClientSettings& copy, const CClientDeviceList* devices)
{
    COptionsSheet sheet(parent);
    sheet.SetDeviceList(devices);
    sheet.FillFrom(copy);
    if (sheet.exec() != QDialog::Accepted)
        return false;
    sheet.CopyTo(copy);
    return true;
}
