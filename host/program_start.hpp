#pragma once

// What every program does before its run, written once for its entry: the
// closed standard streams kept on the null device (keep_standard_streams_open),
// and the command line as the run reads it. On Windows the arguments come as
// UTF-16 and are converted to the ANSI code page (ansi_arguments), each
// marked whether it converted exactly; elsewhere they are the system's bytes,
// and the environment's locale is taken for the character set of names.

#include <vector>

#ifdef _WIN32
#include "host/ansi_arguments.hpp"
#endif

// A program's run: its command line, and whether each argument was given
// exactly (empty: every one was).
using program_run = int (*)(int argc, const char* const argv[], const std::vector<bool>& exact);

#ifdef _WIN32
int start_program(int argc, wchar_t* argv[], const command_shape& shape, program_run run);
#else
int start_program(int argc, char* argv[], program_run run);
#endif
