#include "host/program_start.hpp"

#include "host/host_file.hpp"

#ifdef _WIN32

int start_program(int argc, wchar_t* argv[], const command_shape& shape, program_run run) {
    keep_standard_streams_open();
    const ansi_arguments arguments(argc, argv, shape);
    return run(arguments.count(), arguments.values(), arguments.exact());
}

#else
#include <clocale>

int start_program(int argc, char* argv[], program_run run) {
    keep_standard_streams_open();
    // Names are shown and typed in the character set of the environment's
    // locale; nothing else here depends on it.
    std::setlocale(LC_CTYPE, "");
    return run(argc, argv, {});
}

#endif
