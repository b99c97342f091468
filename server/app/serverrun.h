#pragma once
// The server without a display, from start-up to shutdown: OnInitDialog, a report of the
// listening ports on stdout, the 50 ms timer until a termination signal (or `stop`), then
// OnDestroy. Returns the program's exit code: 0 after a clean stop; 1 when the start
// fails: another server already runs (a service manager must see that this copy did not
// start), the configuration component is missing, the single-instance lock cannot be
// taken, or the configuration file does not load.
//
// stdout lines, for people and for scripts that wait for the server:
//   QVVeyraSrv: <n> camera(s)
//   QVVeyraSrv: listening on port <port>        (one per listening interface)
//   QVVeyraSrv: no interface is listening       (when none could bind)
//   QVVeyraSrv: stopped
//
// What the server cannot do (the configuration, a camera, a port, an interface) goes to
// stderr and the trace, one line each (serverlines.h).
//
// Threads: the main thread, after TerminationSignals was made.

#include "platform/sync/event.h"
#include "server/app/serverapp.h"

int RunServerHeadless(const ServerAppOptions& options, int signalFd, Event* stop = nullptr);

// The start-up lines above (cameras, listening ports), after waiting up to 5 s for the
// listener to bind. The display front end prints them too.
void ReportServerStarted(const CQVVeyraSrvDlg& server);
// The last line.
void ReportServerStopped();
