/*
 * Builds the About box once, in its constructor, from the server's resources, program icon and
 * file version. The base class gets the key under which the dialog's place is kept.
 */
#include "server/app/qt/aboutdlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "server/app/dialogplace.h"
#include "server/app/qt/servericon.h"
#include "server/app/serverresources.h"

CAboutDlg::CAboutDlg(QWidget* parent) : CSamePlaceDlg(DialogPlaceKey(u"About"), false, parent)
{
    setObjectName("AboutDlg");
    QString caption = QStringLiteral("About QVVeyraSrv");
    // The fixed English caption remains if the dialog resource cannot be loaded.
    if (auto resource = LoadDialogResource(RegisterServerResources(), IDD_ABOUTBOX))
        caption = QString::fromStdU16String(resource->caption);
    setWindowTitle(caption);
    setWindowIcon(ServerProgramIcon());

    auto* icon = new QLabel(this);
    icon->setPixmap(ServerProgramIcon().pixmap(32, 32));
    auto* name = new QLabel(QStringLiteral("QVVeyraSrv version"), this);
    m_version = new QLabel(QString::fromStdString(FormatAboutVersion(GetServerFileVersion())), this);
    m_version->setObjectName("version");

    // Made without a parent; the addLayout calls below hand both inner layouts to the outer one,
    // which then owns them.
    auto* texts = new QVBoxLayout;
    texts->addWidget(name);
    texts->addWidget(m_version);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    // Holds the dialog at its size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
