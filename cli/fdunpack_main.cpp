#include "cli/run_unpack.hpp"
#include "host/host_file.hpp"

#ifdef _WIN32
#include "host/ansi_arguments.hpp"

int wmain(int argc, wchar_t* argv[]) {
    keep_standard_streams_open();
    const ansi_arguments arguments(argc, argv, wildcards::operands);
    return run_unpack(arguments.count(), arguments.values(), arguments.exact());
}
#else
#include <clocale>

int main(int argc, char* argv[]) {
    keep_standard_streams_open();
    // Names are shown and typed in the character set of the environment's
    // locale; nothing else here depends on it.
    std::setlocale(LC_CTYPE, "");
    return run_unpack(argc, argv);
}
#endif
