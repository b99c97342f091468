// trace_engine_user.so: a component-like module with its own copy of the trace library, so a
// test can load the engine through that copy and then close the module.

#include "trace/logengine.h"

// Points this module's loader at `entry` and loads the engine through it; nonzero on success.
extern "C" __attribute__((visibility("default"))) int TraceUserLoadEngine(LogEngineEntry entry)
{
    SetLogEngineEntryForTesting(entry);
    return LoadLogEngine() != nullptr;
}
