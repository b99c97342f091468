#pragma once
// QVVeyraSrv --options without its window: the server's configuration edited in the Options
// sheet by a process of its own, for a server without a tray (no notification area,
// --headless, a rack machine reached over ssh -X).
//
// The tray's Options edits the running server's own records, which no other process can
// reach: while a server runs, a save here would be undone by that server's next save. So
// the edit takes the server's single-instance lock first and holds it until it ends: a
// server that runs refuses the edit (one line, status 1), and a server started meanwhile
// finds the lock taken. Stop the server, edit, start it.
//
// Threads: the main thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/app/serverparts.h"

class SingleInstanceLock;

// The server's lock, held by the edit; null (after one line saying why) when a server
// runs or the lock cannot be taken.
std::unique_ptr<SingleInstanceLock> TakeOptionsLock(const std::string& lockName);

// Shows the sheet on the configuration's copies; true when it was closed with OK.
using OptionsSheetRunner = std::function<bool(std::vector<CCamConfig>&, std::vector<CInterfaceConfig>&)>;

// Loads the configuration from `store` (a file that does not load ends the edit with its
// line and status 1; a missing one is the first start's empty lists with the default
// interface, as the tray's sheet shows them), shows the sheet and saves on OK. Returns the
// exit status: 0 after a save or Cancel (each with one line), 1 when nothing could be
// loaded or the save failed.
int EditConfiguration(IServerConfigStore& store, const OptionsSheetRunner& sheet);
