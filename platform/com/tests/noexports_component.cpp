// A module that loads but exports none of the COM entry points.
extern "C" __attribute__((visibility("default"))) int ComTestNotAnEntryPoint()
{
    return 42;
}
