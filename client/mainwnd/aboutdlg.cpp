/*
 * Builds the About box around a version text. The numbers come from QVVEYRA_VERSION, pass through
 * ClientFileVersion into FormatClientVersion, and get a -DBG suffix unless NDEBUG is defined.
 */
#include "client/mainwnd/aboutdlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>
#include <cstdio>

#include "client/mainwnd/mainwndresources.h"

#ifndef QVVEYRA_VERSION
#define QVVEYRA_VERSION 1, 0, 0, 0
#endif

std::string FormatClientVersion(const std::array<int, 4>& version, bool debugBuild)
{
    char text[80];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d%s", version[0], version[1], version[2], version[3],
                  debugBuild ? "-DBG" : "");
    return text;
}

std::array<int, 4> ClientFileVersion()
{
    return {QVVEYRA_VERSION};
}

bool ClientDebugBuild()
{
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

CClientAboutDlg::CClientAboutDlg(QWidget* parent) : CResDialog(MainWndResources(), IDD_ABOUTBOX, parent)
{
    setWindowTitle(Caption());
    auto* name = new QLabel(QStringLiteral("QVVeyra version"), this);
    m_version = Register(IDC_VERSION, new QLabel(this));
    m_version->setText(QString::fromStdString(FormatClientVersion(ClientFileVersion(), ClientDebugBuild())));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(name);
    layout->addWidget(m_version);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
