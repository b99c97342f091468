/*
 * Two pages with the same pattern: the constructor fills the controls from the sheet's record, and
 * Apply gives the texts to a rule function that works on the record. The record is not written
 * while the user types.
 */
#include "server/options/qt/cammiscpages.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>

#include "server/options/camrecordedit.h"
#include "server/options/optionsresources.h"

CCamNIVOPage::CCamNIVOPage(CCamConfig& record, QWidget* parent)
    : COptionsPage(IDD_CAM_NIVO, parent), m_record(record)
{
    m_setSensor = Register(IDC_SET_NIVO, new QCheckBox(DialogText(IDD_CAM_NIVO, IDC_SET_NIVO), this));
    m_sensor = Register(IDC_NIVO_SENSOR, new QLineEdit(QString::number(record.NIVOSensor), this));
    m_setSensor->setChecked(record.setNIVOSensor != 0);
    // toggled fires only on a change, so the first state is set by hand; the connection on the
    // next line keeps the sensor box in step afterwards.
    m_sensor->setEnabled(m_setSensor->isChecked());
    connect(m_setSensor, &QCheckBox::toggled, m_sensor, &QWidget::setEnabled);
    auto* form = new QFormLayout(this);
    form->addRow(m_setSensor);
    form->addRow(LabelFor(IDC_NIVO_SENSOR), m_sensor);
}

bool CCamNIVOPage::Apply()
{
    return Report(ApplyNivoPage(m_setSensor->isChecked(), ToUtf8(m_sensor->text()), m_record));
}

CCamMiscPage::CCamMiscPage(CCamConfig& record, QWidget* parent)
    : COptionsPage(IDD_CAM_MISC, parent), m_record(record)
{
    m_offTime = Register(IDC_OFF_TIME, new QLineEdit(QString::number(record.offTime), this));
    auto* form = new QFormLayout(this);
    form->addRow(LabelFor(IDC_OFF_TIME), m_offTime);
}

bool CCamMiscPage::Apply()
{
    return Report(ApplyMiscPage(ToUtf8(m_offTime->text()), m_record));
}
