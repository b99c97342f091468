/*
 * Shows the wizard's instruction above a row of three buttons and passes each click to the
 * callback its owner has set. The panel knows nothing of the calibration's steps: the owner reacts
 * to a click and then updates the panel through SetInstruction and SetButtons.
 */
#include "client/tracking/calibration/wizardpanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CCalibrationWizardPanel::CCalibrationWizardPanel(QWidget* parent)
    : QWidget(parent), m_text(new QLabel(QStringLiteral("Calibration instructions"), this)),
      m_back(new QPushButton(QStringLiteral("Back"), this)), m_next(new QPushButton(QStringLiteral("Farther"), this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    // The name is built from the control id, "ctl1096" for Back, so findChild can locate a control
    // by its id.
    m_text->setObjectName(QStringLiteral("ctl%1").arg(kIdcCalibrationText));
    m_back->setObjectName(QStringLiteral("ctl%1").arg(kIdcCalibrationBack));
    m_next->setObjectName(QStringLiteral("ctl%1").arg(kIdcCalibrationNext));
    m_cancel->setObjectName(QStringLiteral("ctl%1").arg(kIdcCalibrationCancel));
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setFixedWidth(240);
    // Room for the instruction in three lines whatever the text at creation.
    m_text->setMinimumHeight(m_text->fontMetrics().lineSpacing() * 3 + 4);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    // The stretch gives spare height to the text and keeps the buttons at the bottom.
    layout->addWidget(m_text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    // The handlers may close the wizard and delete this panel: each runs last.
    connect(m_back, &QPushButton::clicked, this, [this] {
        // A click without a callback set does nothing.
        if (onBack)
            onBack();
    });
    connect(m_next, &QPushButton::clicked, this, [this] {
        if (onNext)
            onNext();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (onCancel)
            onCancel();
    });
}

void CCalibrationWizardPanel::SetInstruction(const QString& text)
{
    m_text->setText(text);
}

void CCalibrationWizardPanel::SetButtons(bool backEnabled, bool nextEnabled, bool nextIsDone)
{
    m_back->setEnabled(backEnabled);
    // Only the label changes: "Done" still calls onNext, so the owner must know itself that this
    // is the last step.
    m_next->setText(nextIsDone ? QStringLiteral("Done") : QStringLiteral("Farther"));
    m_next->setEnabled(nextEnabled);
}
