// The sanitizer's defaults for a test program run by hand. CTest puts the same option in
// ASAN_OPTIONS (cmake/PtzHelpers.cmake), where the programs a test starts see it too; the
// caller's ASAN_OPTIONS are read after these defaults and win.
#include <sanitizer/asan_interface.h>

extern "C" const char* __asan_default_options()
{
    return "detect_stack_use_after_return=1";
}
