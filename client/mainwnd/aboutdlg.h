#pragma once
// The About box (dialog 100): the program's file version in control 1040.
//
// Threads: the GUI thread.

#include <array>
#include <string>

#include "platform/ui/qt/resdialog.h"

class QLabel;

// "%d.%d.%d.%d%s": the four parts, most significant first, and "-DBG" for a debug build.
std::string FormatClientVersion(const std::array<int, 4>& version, bool debugBuild);
// The version the build gives the program, and whether it is a debug build.
std::array<int, 4> ClientFileVersion();
bool ClientDebugBuild();

class CClientAboutDlg : public CResDialog {
public:
    explicit CClientAboutDlg(QWidget* parent = nullptr);
    QLabel* Version() const { return m_version; }

private:
    QLabel* m_version;
};
