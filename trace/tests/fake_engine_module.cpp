// trace_fake_engine.so: a recording engine behind the real entry point, so the tests can
// load it the way programs load the logging engine. FakeJournexRecorder hands the test the
// same object to read back.
//
// Knob: TRACE_ENGINE_MARK names a file to which the library appends its own path as soon as
// it is mapped (from its constructor), so a test sees every load, even one refused later.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "trace/tests/recording_engine.h"

namespace {

RecordingEngine& Engine()
{
    // Never destroyed: the release at exit may still call SetActive(0).
    static RecordingEngine* engine = new RecordingEngine;
    return *engine;
}

const char kFakeEngineAnchor = 0;

__attribute__((constructor)) void LeaveLoadMark()
{
    const char* mark = std::getenv("TRACE_ENGINE_MARK");
    if (!mark || !*mark)
        return;
    Dl_info info {};
    if (!dladdr(&kFakeEngineAnchor, &info) || !info.dli_fname)
        return;
    if (std::FILE* file = std::fopen(mark, "a")) {
        std::fprintf(file, "%s\n", info.dli_fname);
        std::fclose(file);
    }
}

}   // namespace

extern "C" __attribute__((visibility("default"))) ILogEngine* GetJournexEngine()
{
    return &Engine();
}

extern "C" __attribute__((visibility("default"))) RecordingEngine* FakeJournexRecorder()
{
    return &Engine();
}
