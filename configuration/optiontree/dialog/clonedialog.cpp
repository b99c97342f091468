/*
 * Builds the clone dialog's controls in code and turns the typed text into a number of copies. The
 * constructor creates the controls, registers them under their dialog ids and takes their texts
 * from the module or from built-in English. OnInitDialog then sets what is enabled and visible,
 * Step rewrites the edit for the arrows, and done reads the edit when the dialog closes. While the
 * dialog is open the count exists only as the edit's text, which Step and done parse in the same
 * way.
 */
#include "configuration/optiontree/dialog/clonedialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "configuration/optiontree/clonecounter.h"
#include "configuration/optiontree/dialog/groupdropdownbutton.h"
#include "platform/ui/qt/prompt.h"

namespace {

// These ids number controls inside the dialog and must agree with the items built in
// GroupMenuResourceItems. That 206 to 208 are also bitmap ids in GroupMenuIds does not matter, as
// they are looked up separately.
constexpr int kCloneEdit = 207;
constexpr int kCloneUpDown = 208;
constexpr int kCloneHint = 206;
constexpr int kCloneExplanation = 220;
constexpr int kCloneQuantity = -1;

}   // namespace

CCloneDialog::CCloneDialog(HMODULE module, bool hasCounter, QWidget* parent)
    : CResDialog(module, GroupMenuIds::kCloneDialog, parent), m_hasCounter(hasCounter)
{
    setWindowTitle(Caption().isEmpty() ? QStringLiteral("Clone") : Caption());
    auto* quantity = new QLabel(Text(kCloneQuantity, 0, QStringLiteral("Quantity:")), this);
    m_edit = Register(kCloneEdit, new QLineEdit(this));
    // Digits only, as many as the largest count needs plus one, so a typed 40000 still
    // reaches the limit rather than being cut.
    m_edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_edit));
    m_edit->setMaxLength(5);
    auto* upDown = Register(kCloneUpDown, new QWidget(this));
    m_up = new QToolButton(upDown);
    m_up->setArrowType(Qt::UpArrow);
    m_down = new QToolButton(upDown);
    m_down->setArrowType(Qt::DownArrow);
    auto* arrows = new QVBoxLayout(upDown);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    arrows->addWidget(m_up);
    arrows->addWidget(m_down);
    m_hint = Register(kCloneHint, new QLabel(Text(kCloneHint, 0, {}), this));
    m_hint->setWordWrap(true);
    // A string id is passed here because dialog item 220 is left empty in the resource; the text
    // comes from string 110.
    m_explanation = Register(kCloneExplanation,
                             new QLabel(Text(kCloneExplanation, GroupMenuIds::kStrCloneExplanation, {}), this));
    m_explanation->setWordWrap(true);
    m_ok = Register(IDOK, new QPushButton(Text(IDOK, 0, QStringLiteral("OK")), this));
    m_ok->setDefault(true);
    auto* close = Register(IDCANCEL, new QPushButton(Text(IDCANCEL, 0, QStringLiteral("Close")), this));
    m_ok->setEnabled(false);   // as in the template, until a counter enables it

    auto* grid = new QGridLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(quantity);
    row->addWidget(m_edit, 1);
    row->addWidget(upDown);
    grid->addLayout(row, 0, 0);
    grid->addWidget(m_ok, 0, 1);
    grid->addWidget(m_hint, 1, 0);
    grid->addWidget(close, 1, 1, Qt::AlignTop);
    grid->addWidget(m_explanation, 2, 0, 1, 2);
    grid->setRowStretch(2, 1);

    connect(m_up, &QToolButton::clicked, this, [this] { Step(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { Step(-1); });
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

// With a string id only the module's string and then the built-in text are tried, and the dialog
// item is not consulted. Without one the dialog item is used. The caller's fallback comes last.
QString CCloneDialog::Text(int controlId, UINT stringId, const QString& fallback) const
{
    QString text = stringId != 0 ? ModuleString(stringId) : ItemText(controlId);
    if (text.isEmpty() && stringId != 0)
        text = GroupMenuBuiltinText(stringId);
    // The hint is created with an empty fallback, so without this text the label would be blank
    // when the module has no dialog item for it.
    if (text.isEmpty() && controlId == kCloneHint)
        text = QStringLiteral("To clone this element, first end its name or host text with a number followed "
                              "directly by two plus signs, for example \"Camera 1++\".");
    return text.isEmpty() ? fallback : text;
}

BOOL CCloneDialog::OnInitDialog()
{
    CResDialog::OnInitDialog();
    m_edit->setText(m_hasCounter ? QStringLiteral("1") : QString());
    m_edit->setEnabled(m_hasCounter);
    m_up->setEnabled(m_hasCounter);
    m_down->setEnabled(m_hasCounter);
    m_ok->setEnabled(m_hasCounter);
    m_hint->setVisible(!m_hasCounter);
    // With the 1 selected, the first digit typed replaces it instead of being appended.
    if (m_hasCounter)
        m_edit->selectAll();
    return TRUE;
}

void CCloneDialog::Step(int delta)
{
    // An empty edit parses as 0, so up gives 1, and down gives -1, which is raised to 1. At 32767
    // another step up changes nothing.
    const int now = int(OptionTree::ParseCloneCount(m_edit->text().toStdU16String()));
    m_edit->setText(QString::number(std::clamp(now + delta, 1, int(OptionTree::kMaxCloneCount))));
}

// QDialog's accept and reject both end here, so the count is stored on Close as well as on OK; a
// caller has to look at the dialog result before using it. The limit of 32767 fits the unsigned
// short.
void CCloneDialog::done(int result)
{
    m_count = (unsigned short)OptionTree::ParseCloneCount(m_edit->text().toStdU16String());
    CResDialog::done(result);
}
