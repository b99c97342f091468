#pragma once
// A fixture that gives each test a fresh, in-process recording engine through the loader's
// entry seam and a manual clock for the retry interval.

#include <gtest/gtest.h>

#include "trace/logengine.h"
#include "trace/tests/recording_engine.h"
#include "platform/base/clock.h"

class TraceEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLogEngineForTesting();
        SetLogEngineClockForTesting(&m_clock);
        s_engine = &m_engine;
        SetLogEngineEntryForTesting(&Entry);
    }

    void TearDown() override
    {
        ResetLogEngineForTesting();
        SetLogEngineEntryForTesting(nullptr);
        SetLogEngineFileForTesting(nullptr);
        SetLogEngineClockForTesting(nullptr);
        s_engine = nullptr;
    }

    // The engine the entry returns; null models an entry point that finds no engine.
    static ILogEngine* Entry() { return s_engine; }

    static inline ILogEngine* s_engine = nullptr;
    ManualClock m_clock;
    RecordingEngine m_engine;
};
