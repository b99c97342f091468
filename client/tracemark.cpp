/*
 * Forwards a marker to the logging engine when one is loaded, replacing null strings with empty
 * ones first.
 */
#include "client/tracemark.h"

#include "trace/logengine.h"

void TraceMark(const char* text, const char* function, const char* sourceFile, int line)
{
    if (ILogEngine* engine = LoadLogEngine())
        engine->WriteMark(text != nullptr ? text : "", function != nullptr ? function : "",
                          sourceFile != nullptr ? sourceFile : "", line);
}
