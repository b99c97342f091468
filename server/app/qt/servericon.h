#pragma once
// The server's icons, drawn rather than loaded: the program icon (128) and the tray icon
// (133), a dome camera on a round badge.

#include <QIcon>

QIcon ServerProgramIcon();
QIcon ServerTrayIcon();
