#pragma once
// The server with a display: a QApplication without a main window, the tray, a 50 ms Qt
// timer driving CQVVeyraSrvDlg::OnTimer, and SIGTERM/SIGINT (from the signalfd of
// TerminationSignals) or the menu's "Close" ending the event loop, after which the server
// shuts down in its usual order. So does the display going away (displayloss.h). Exit
// codes as RunServerHeadless.
//
// `options.ui` is set here. Threads: the main thread.

#include "server/app/serverapp.h"

int RunServerWithDisplay(int& argc, char** argv, ServerAppOptions options, int signalFd);
