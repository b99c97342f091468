// trace_fake_engine.so: a recording engine behind the real entry point, so the tests can
// load it the way programs load the logging engine. FakeJournexRecorder hands the test the
// same object to read back.

#include "configuration/trace/tests/recording_engine.h"

namespace {

RecordingEngine& Engine()
{
    // Never destroyed: the release at exit may still call SetActive(0).
    static RecordingEngine* engine = new RecordingEngine;
    return *engine;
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
