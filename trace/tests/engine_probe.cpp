// trace_engine_probe: loads the logging engine the way a program does, from wherever a test
// copies it and whatever working directory it starts in. Its run path is "." so that the
// dynamic linker's own search reaches the working directory.
// Exit code: 0 when an engine was found, 1 when none was.

#include "trace/logengine.h"

int main()
{
    return LoadLogEngine() ? 0 : 1;
}
