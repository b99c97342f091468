// trace_noexport.so: a library of the engine's name that lacks the entry point.

extern "C" __attribute__((visibility("default"))) int NotTheJournexEntry()
{
    return 0;
}
