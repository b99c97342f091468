// Linked into every fuzz target. The logging engine is a shared library built with the same
// coverage counters as the suite. Mapped by the first trace of a worker thread, it would add
// its counters to the fuzzer's table while the fuzzer's own thread walks that table between
// two inputs, and the fuzzer reads a half-added entry. Loaded here, before main, the engine
// is in the table before the first input runs; the traces that follow only find it.
#include "trace/logengine.h"

namespace {

[[maybe_unused]] const bool kEngineLoadedBeforeFuzzing = (LoadLogEngine(), true);

}   // namespace
