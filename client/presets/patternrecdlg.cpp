/*
 * Collects template steps in a list and then hands them to a writer that works on the dialog's own
 * timers. Add takes the three fields through DoDataExchange into m_fields and appends them to both
 * m_steps and the visible list. Write creates m_writer over those steps, and the timer callback
 * passes the ticks on to it until it reports that it is done. The existence of m_writer is a
 * one-way switch: from then on Add and Write do nothing, and it is cleared only when the dialog is
 * destroyed.
 */
#include "client/presets/patternrecdlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "client/clientresources.h"
#include "client/devices/devicecontrol.h"
#include "client/presets/presetdialogs.h"
#include "platform/ui/qt/ddx.h"
#include "platform/ui/qt/timerset.h"

namespace patternrecdlg {

constexpr UINT_PTR kWriterTimer = 1;

void RegisterResources()
{
    // The initializer of a static local runs on the first call only, so every dialog constructor
    // can call this without adding the items twice.
    static const bool done = [] {
        return AddResourceItems(ClientResources(), {
            MakeDialogItem(IDD_PATTERN_REC, kLangEnglish, DialogResource{u"Template %d", 220, 150, {
                {IDC_PATTERN_ADD, u"Add"},
                {IDC_PATTERN_WRITE, u"Write"},
                {2, u"Cancel"},
            }}),
        });
    }();
    (void)done;
}

}  // namespace patternrecdlg

// Both registrations run, left to right, before the base class receives the module. The preset
// dialogs' registration is needed as well because it holds strings 198, 200 and 202, which caption
// the fields and the columns here.
CPatternRecDlg::CPatternRecDlg(CDeviceControl& devices, IClock& clock, std::string label, int templateNumber,
                               QWidget* parent)
    : CResDialog((RegisterPresetDialogResources(), patternrecdlg::RegisterResources(), ClientResources()),
                 IDD_PATTERN_REC, parent),
      m_devices(devices),
      m_label(std::move(label)),
      m_template(templateNumber)
{
    setWindowTitle(Caption().replace(QStringLiteral("%d"), QString::number(templateNumber)));
    struct FieldSpec {
        int id;
        int spinId;
        UINT caption;
        int lo;
        int hi;
    };
    auto* form = new QFormLayout;
    // Each range here only limits the arrow buttons. DoDataExchange repeats the same limits for
    // typed text, so change both places together.
    for (const FieldSpec& spec : {FieldSpec{IDC_PATTERN_PRESET, 1045, 200, 0, 255},
                                  FieldSpec{IDC_PATTERN_SPEED, 1046, 202, 1, 100},
                                  FieldSpec{IDC_PATTERN_TIME, 1047, 198, 1, 255}}) {
        auto* edit = Register(spec.id, new QLineEdit(this));
        QWidget* spin = Register(spec.spinId, MakeSpinButtons(edit, spec.lo, spec.hi, this));
        auto* row = new QHBoxLayout;
        row->setSpacing(1);
        row->addWidget(edit);
        row->addWidget(spin, 0, Qt::AlignVCenter);
        form->addRow(ModuleString(spec.caption), row);
    }
    m_list = Register(IDC_PATTERN_LIST, new QTreeWidget(this));
    m_list->setRootIsDecorated(false);
    m_list->setColumnCount(3);
    // Lets eventFilter see the list's resize events; without it the columns would not follow the
    // list's width.
    m_list->installEventFilter(this);
    m_list->setHeaderLabels({ModuleString(200), ModuleString(202), ModuleString(198)});
    m_add = Register(IDC_PATTERN_ADD, new QPushButton(ItemText(IDC_PATTERN_ADD), this));
    m_write = Register(IDC_PATTERN_WRITE, new QPushButton(ItemText(IDC_PATTERN_WRITE), this));
    auto* cancel = new QPushButton(ItemText(2), this);
    m_add->setAutoDefault(false);
    m_write->setAutoDefault(false);
    connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(m_write, &QPushButton::clicked, this, [this] { OnWrite(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* top = new QHBoxLayout;
    top->addLayout(form);
    top->addWidget(m_add, 0, Qt::AlignBottom);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_write);
    bottom->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_list, 1);
    layout->addLayout(bottom);

    // Ticks with another id, or arriving before Write has created the writer, are ignored.
    m_timers = std::make_unique<CTimerSet>(clock, [this](UINT_PTR id) {
        if (id == patternrecdlg::kWriterTimer && m_writer)
            m_writer->OnTimer();
    }, this);
}

CPatternRecDlg::~CPatternRecDlg()
{
    // The writer was built on *m_timers, so it has to go while the timer set still exists.
    m_writer.reset();
    m_timers.reset();
}

QLineEdit* CPatternRecDlg::Field(int id) const
{
    // Null when the control is not a line edit, for example for the list's id.
    return qobject_cast<QLineEdit*>(Control(id));
}

void CPatternRecDlg::DoDataExchange(CDataExchange& dx)
{
    // The exchange works on a copy, so a refused field leaves all of m_fields as it was. With
    // preset 5 and speed 200 typed, the speed fails its 1..100 check and the new preset is not
    // kept either.
    STemplateStep step = m_fields;
    DDX_Text(dx, IDC_PATTERN_PRESET, step.preset);
    DDV_MinMaxInt(dx, IDC_PATTERN_PRESET, step.preset, 0, 255);
    DDX_Text(dx, IDC_PATTERN_SPEED, step.speed);
    DDV_MinMaxInt(dx, IDC_PATTERN_SPEED, step.speed, 1, 100);
    DDX_Text(dx, IDC_PATTERN_TIME, step.time);
    DDV_MinMaxInt(dx, IDC_PATTERN_TIME, step.time, 1, 255);
    if (!dx.Failed())
        m_fields = step;
}

bool CPatternRecDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::Resize) {
        // Whole-number division: a list 402 wide gives columns of 100.
        const int quarter = static_cast<QResizeEvent*>(event)->size().width() / 4;
        for (int column = 0; column < 3; ++column)
            m_list->setColumnWidth(column, quarter);
    }
    return CResDialog::eventFilter(watched, event);
}

bool CPatternRecDlg::DeviceExists() const
{
    // The camera is looked up by label on each call and no index is kept, so a list of devices
    // that changed while the dialog was open does no harm; a negative result means the camera is
    // gone.
    return m_devices.FindDeviceByLabel(m_label) >= 0;
}

void CPatternRecDlg::OnAdd()
{
    // UpdateData comes last, so the operator gets a range message only when the step could really
    // be added. The m_writer test also covers direct calls, which the disabled button cannot stop.
    if (m_writer || !DeviceExists() || !UpdateData(TRUE))
        return;
    m_steps.push_back(m_fields);
    auto* item = new QTreeWidgetItem(m_list);
    item->setText(0, QString::number(m_fields.preset));
    // Only the %1 is replaced and the last percent sign stays, so speed 50 shows as "50%".
    item->setText(1, QStringLiteral("%1%").arg(m_fields.speed));
    item->setText(2, QString::number(m_fields.time));
}

void CPatternRecDlg::OnWrite()
{
    if (m_writer || !DeviceExists())
        return;
    m_add->setEnabled(false);
    m_write->setEnabled(false);
    // The queued call has the dialog as its context, so Qt drops it if the dialog is destroyed
    // first. Naming QDialog::accept explicitly bypasses any override, so text left in the fields
    // is not checked again on closing.
    m_writer = std::make_unique<CTemplateWriter>(m_devices, *m_timers, patternrecdlg::kWriterTimer, m_label,
                                                 m_template, m_steps, [this] {
                                                     // Closing runs after the writer's tick returns.
                                                     QMetaObject::invokeMethod(this, [this] { QDialog::accept(); },
                                                                               Qt::QueuedConnection);
                                                 });
}
