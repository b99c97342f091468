#pragma once
// QVVeyraSrv --scramble: the password attributes of QVVeyraSrvCfg.xml (userPass,
// adminPass, iNetPass) hold the scrambled form of a password (passwordscrambler.h, 3
// rounds), which cannot be typed by hand. This reads one password from standard input
// (one line, without echo when it is a terminal) and prints its scrambled form on standard
// output, to be pasted into the file on a machine without a display.
//
// The clear password is written nowhere: not to standard error, not to the trace. A
// password longer than the 255 bytes the form holds, or one holding a zero byte, is refused
// with one line (serverlines.h). Returns the exit status: 0 when the scrambled form was
// printed, 1 otherwise.
//
// Threads: the main thread, before the server's signal handling is set up: a termination
// signal while the terminal's echo is off puts the echo back and ends the program.

#include <cstdio>

int RunScrambleCommand(int inputFd, std::FILE* output);
