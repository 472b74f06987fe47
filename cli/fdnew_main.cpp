#include "cli/run_new.hpp"
#include "host/host_file.hpp"

#ifdef _WIN32
#include "host/ansi_arguments.hpp"

int wmain(int argc, wchar_t* argv[]) {
    keep_standard_streams_open();
    const ansi_arguments arguments(argc, argv, wildcards::second_alone);
    return run_new(arguments.count(), arguments.values(), arguments.exact());
}
#else
#include <clocale>

int main(int argc, char* argv[]) {
    keep_standard_streams_open();
    std::setlocale(LC_CTYPE, "");
    return run_new(argc, argv);
}
#endif
