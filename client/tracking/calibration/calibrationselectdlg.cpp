/*
 * Lets the operator narrow a calibration down from dome to camera to type. Each selection refills
 * what depends on it: a new dome refills the cameras, and either change refills the type and
 * decides whether OK is enabled. List items carry their index into the settings, and these indexes
 * make up the result. The settings are held by reference, so they must outlive the dialog and keep
 * their order while it is open.
 */
#include "client/tracking/calibration/calibrationselectdlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/tracking/calibration/calibrationgrid.h"
#include "platform/ui/qt/prompt.h"

CVeskCalibrationSelectDlg::CVeskCalibrationSelectDlg(const STrackingSettings& tracking, DeviceCapabilityLookup lookup,
                                                     QWidget* parent)
    : CResDialog(nullptr, kCalibrationSelectDialog, parent), m_tracking(tracking), m_lookup(std::move(lookup))
{
    setWindowTitle(QStringLiteral("Calibration"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Controlled camera"), this));
    m_controlled = Register(kIdcControlledList, new QListWidget(this));
    layout->addWidget(m_controlled);
    layout->addWidget(new QLabel(QStringLiteral("Controlling camera"), this));
    m_controlling = Register(kIdcControllingList, new QListWidget(this));
    layout->addWidget(m_controlling);
    layout->addWidget(new QLabel(QStringLiteral("Type"), this));
    m_type = Register(kIdcCalibrationType, new QComboBox(this));
    layout->addWidget(m_type);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = Register(IDOK, buttons->button(QDialogButtonBox::Ok));
    Register(IDCANCEL, buttons->button(QDialogButtonBox::Cancel));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CVeskCalibrationSelectDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CVeskCalibrationSelectDlg::reject);
    // OK stays disabled until FillType finds a pair that can be calibrated.
    m_ok->setEnabled(false);

    for (std::size_t i = 0; i < m_tracking.cams.size(); ++i) {
        const SControlledCamera& dome = m_tracking.cams[i];
        std::string text = dome.cam;
        if (!dome.device.empty())
            text += " (" + dome.device + ")";
        auto* item = new QListWidgetItem(QString::fromStdString(text));
        // Sorting moves the rows, so the item remembers its position in the settings; the row
        // number must not be used as an index.
        item->setData(Qt::UserRole, static_cast<int>(i));
        m_controlled->addItem(item);
    }
    m_controlled->sortItems();
    // Connected after filling and sorting, so the handlers first run for the selection made below.
    connect(m_controlled, &QListWidget::currentRowChanged, this, [this] { FillControlling(); });
    connect(m_controlling, &QListWidget::currentRowChanged, this, [this] { FillType(); });
    connect(m_controlling, &QListWidget::itemDoubleClicked, this, [this] {
        if (m_ok->isEnabled())
            accept();
    });
    // Selecting the first row starts the chain of fills through the signal. An empty list sends no
    // such signal, so the fill is called directly.
    if (m_controlled->count() > 0)
        m_controlled->setCurrentRow(0);
    else
        FillControlling();
}

void CVeskCalibrationSelectDlg::FillControlling()
{
    // Clearing and selecting would each signal a row change and run FillType on a half-filled
    // list. With signals blocked, the single call at the end does it, also when the dome has no
    // cameras.
    const QSignalBlocker block(m_controlling);
    m_controlling->clear();
    if (QListWidgetItem* dome = m_controlled->currentItem()) {
        const int di = dome->data(Qt::UserRole).toInt();
        const std::vector<SControllingCamera>& cameras = m_tracking.cams[std::size_t(di)].controlling;
        for (std::size_t k = 0; k < cameras.size(); ++k) {
            auto* item = new QListWidgetItem(QString::fromStdString(cameras[k].name));
            item->setData(Qt::UserRole, static_cast<int>(k));
            m_controlling->addItem(item);
        }
        if (m_controlling->count() > 0)
            m_controlling->setCurrentRow(0);
    }
    FillType();
}

void CVeskCalibrationSelectDlg::FillType()
{
    // The old type and the enabled OK are dropped first, so every early return below leaves the
    // pair refused.
    m_type->clear();
    m_ok->setEnabled(false);
    QListWidgetItem* dome = m_controlled->currentItem();
    QListWidgetItem* camera = m_controlling->currentItem();
    if (!dome || !camera)
        return;
    const SControlledCamera& d = m_tracking.cams[std::size_t(dome->data(Qt::UserRole).toInt())];
    const SControllingCamera& c = d.controlling[std::size_t(camera->data(Qt::UserRole).toInt())];
    // An empty std::function throws when called, so a missing lookup counts as a device without
    // capability.
    const std::optional<std::int32_t> capability =
        d.device.empty() || !m_lookup ? std::nullopt : m_lookup(d.device);
    if (!CalibrationEligible(d, c, capability))
        return;
    // The item data 1 is the type number that accept() copies into the choice.
    m_type->addItem(QStringLiteral("Speed dome by monitoring camera"), 1);
    m_type->setCurrentIndex(0);
    m_ok->setEnabled(true);
}

void CVeskCalibrationSelectDlg::accept()
{
    QListWidgetItem* dome = m_controlled->currentItem();
    QListWidgetItem* camera = m_controlling->currentItem();
    // Checked again here because accept() can be called without going through the OK button; the
    // dialog then simply stays open.
    if (!dome || !camera || m_type->currentIndex() < 0)
        return;
    // Stored before the base call ends the dialog, so the choice is ready when exec() returns.
    m_choice = SCalibrationChoice{dome->data(Qt::UserRole).toInt(), camera->data(Qt::UserRole).toInt(),
                                  m_type->currentData().toInt()};
    QDialog::accept();
}

std::optional<SCalibrationChoice> RunCalibrationSelectDialog(QWidget* parent, const STrackingSettings& tracking,
                                                             DeviceCapabilityLookup lookup)
{
    CVeskCalibrationSelectDlg dialog(tracking, std::move(lookup), parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The optional holds a copy, since the dialog and its member are destroyed on return.
    return dialog.Choice();
}
