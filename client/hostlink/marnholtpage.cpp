/*
 * Edits a copy of the host link settings and lets records from host windows change it while the
 * page lives. The constructor builds the controls and enters the page in a file-wide list, whose
 * newest entry ActiveMarnholtPage gives out. OnInitDialog takes the device list, fills the tree
 * with one row per device and sets the enabled state. From then on a row number is also the index
 * into m_devices, which OnHostRecord and OnRemoveAssociation use to find the device whose
 * association they change.
 */
#include "client/hostlink/marnholtpage.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "client/hostlink/hostlinkresources.h"
#include "platform/ui/qt/ddx.h"

namespace {

std::vector<CMarnholtPage*>& LivePages()
{
    static std::vector<CMarnholtPage*> pages;
    return pages;
}

}   // namespace

CMarnholtPage* ActiveMarnholtPage()
{
    return LivePages().empty() ? nullptr : LivePages().back();
}

CMarnholtPage::CMarnholtPage(COptionsSheet& sheet, QWidget* parent)
    : COptionsPage(HostLinkDialog(IDD_MARNHOLT), sheet, parent)
{
    // Pushed at the back, so the page created last is the active one; when it goes, an older page
    // still alive takes over.
    LivePages().push_back(this);
    auto* layout = new QVBoxLayout(this);
    auto* use = Register(IDC_HL_USE, new QCheckBox(ItemText(IDC_HL_USE), this));
    layout->addWidget(use);
    layout->addWidget(Register(-2, new QLabel(ItemText(-2), this)));
    m_list = Register(IDC_HL_LIST, new QTreeWidget(this));
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({ModuleString(IDS_HL_DEVICE), ModuleString(IDS_HL_CAMERA)});
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->header()->setSectionResizeMode(QHeaderView::Stretch);
    layout->addWidget(m_list, 1);
    auto* remove = Register(IDC_HL_REMOVE, new QPushButton(ItemText(IDC_HL_REMOVE), this));
    layout->addWidget(remove, 0, Qt::AlignLeft);
    layout->addWidget(Register(IDC_HL_SNAP, new QCheckBox(ItemText(IDC_HL_SNAP), this)));
    auto* alphaRow = new QHBoxLayout;
    alphaRow->addWidget(Register(IDC_HL_SET_ALPHA, new QCheckBox(ItemText(IDC_HL_SET_ALPHA), this)));
    m_alpha = Register(IDC_HL_ALPHA, new QLineEdit(this));
    m_spin = Register(IDC_HL_ALPHA_SPIN, new QSpinBox(this));
    m_spin->setRange(1, 255);
    m_spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    m_spin->setMaximumWidth(18);
    alphaRow->addWidget(m_alpha);
    alphaRow->addWidget(m_spin);
    layout->addLayout(alphaRow);
    layout->addWidget(Register(IDC_HL_HIDE, new QCheckBox(ItemText(IDC_HL_HIDE), this)));
    layout->addWidget(Register(IDC_HL_FLASH, new QCheckBox(ItemText(IDC_HL_FLASH), this)));
    layout->addWidget(Register(IDC_HL_PROPORTIONAL, new QCheckBox(ItemText(IDC_HL_PROPORTIONAL), this)));
    connect(use, &QCheckBox::toggled, this, [this] { EnableControls(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnRemoveAssociation(); });
    // The up-down buddy writes its value into the edit and follows what is typed there.
    connect(m_spin, &QSpinBox::valueChanged, this, [this](int value) {
        // setText moves the text cursor to the end, so an equal text is left alone. It does not
        // emit textEdited, so the handler below does not run in turn.
        if (m_alpha->text() != QString::number(value))
            m_alpha->setText(QString::number(value));
    });
    connect(m_alpha, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (ok && value >= 1 && value <= 255) {
            // Blocked so that the spin box does not write back while the user types. Typing 300
            // passes on 3 and 30 but not 300: the spin box stays at 30 and the edit keeps 300.
            const QSignalBlocker block(m_spin);
            m_spin->setValue(value);
        }
    });
}

CMarnholtPage::~CMarnholtPage()
{
    // Without this ActiveMarnholtPage could return a dangling pointer.
    std::erase(LivePages(), this);
}

BOOL CMarnholtPage::OnInitDialog()
{
    m_devices = Sheet().Devices();
    const BOOL result = COptionsPage::OnInitDialog();
    FillList();
    {
        // The clamp keeps the value in the spin box's range, and the block keeps the clamped value
        // out of the edit: a stored alpha of 0 sets 1 here only.
        const QSignalBlocker block(m_spin);
        m_spin->setValue(std::clamp(m_settings.alpha, 1, 255));
    }
    EnableControls();
    return result;
}

void CMarnholtPage::DoDataExchange(CDataExchange& dx)
{
    DDX_Check(dx, IDC_HL_USE, m_settings.use);
    DDX_Check(dx, IDC_HL_SNAP, m_settings.snapToWindow);
    DDX_Check(dx, IDC_HL_SET_ALPHA, m_settings.setAlpha);
    DDX_Text(dx, IDC_HL_ALPHA, m_settings.alpha);
    DDV_MinMaxInt(dx, IDC_HL_ALPHA, m_settings.alpha, 1, 255);
    DDX_Check(dx, IDC_HL_HIDE, m_settings.hide);
    DDX_Check(dx, IDC_HL_FLASH, m_settings.flash);
    DDX_Check(dx, IDC_HL_PROPORTIONAL, m_settings.proportionalSpeed);
}

SMhCam* CMarnholtPage::FindAssociation(const std::string& device)
{
    // The first match wins. The pointer goes into m_settings.cams and must not be used after that
    // vector grows or shrinks.
    for (SMhCam& cam : m_settings.cams)
        if (cam.device == device)
            return &cam;
    return nullptr;
}

void CMarnholtPage::FillList()
{
    m_list->clear();
    for (const SSheetDevice& device : m_devices) {
        const SMhCam* cam = FindAssociation(device.name);
        // The item adds itself to the tree, which owns it; a device without an association gets an
        // empty second column.
        auto* item = new QTreeWidgetItem(m_list, {QString::fromStdString(device.name),
                                                  cam ? QString::fromStdString(cam->name) : QString()});
        (void)item;
    }
}

void CMarnholtPage::EnableControls()
{
    const bool on = static_cast<QCheckBox*>(Control(IDC_HL_USE))->isChecked();
    for (int id : {-2, IDC_HL_LIST, IDC_HL_REMOVE, IDC_HL_SNAP, IDC_HL_SET_ALPHA, IDC_HL_ALPHA, IDC_HL_ALPHA_SPIN,
                   IDC_HL_HIDE, IDC_HL_FLASH, IDC_HL_PROPORTIONAL})
        Control(id)->setEnabled(on);
}

void CMarnholtPage::OnHostRecord(const SMailslotRecord& record)
{
    if (!Created())
        return;
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    if (row < 0 || static_cast<std::size_t>(row) >= m_devices.size())
        return;
    const std::string& device = m_devices[static_cast<std::size_t>(row)].name;
    SMhCam* cam = FindAssociation(device);
    if (!cam) {
        // Growing the vector may move its entries, so the pointer is taken anew from the back;
        // `device` refers into m_devices and stays valid.
        m_settings.cams.push_back(SMhCam{});
        cam = &m_settings.cams.back();
    }
    cam->device = device;
    cam->name = std::string(record.Name());
    cam->mk = std::string(record.Moniker());
    m_list->topLevelItem(row)->setText(1, QString::fromStdString(cam->name));
}

void CMarnholtPage::OnRemoveAssociation()
{
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    if (row < 0 || static_cast<std::size_t>(row) >= m_devices.size())
        return;
    const std::string& device = m_devices[static_cast<std::size_t>(row)].name;
    // Erases every entry of that device, where FindAssociation finds just the first.
    std::erase_if(m_settings.cams, [&](const SMhCam& cam) { return cam.device == device; });
    m_list->topLevelItem(row)->setText(1, QString());
}
