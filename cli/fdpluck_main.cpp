/*
 * Hands the arguments to run_extract once the standard streams are held open.
 */
#include "cli/host_file.hpp"
#include "cli/run_extract.hpp"

#ifdef _WIN32
#include "cli/ansi_arguments.hpp"

int wmain(int argc, wchar_t* argv[]) {
    keep_standard_streams_open();
    // Must outlive the call below, which gets pointers into its strings.
    const ansi_arguments arguments(argc, argv, wildcards::second_alone);
    return run_extract(arguments.count(), arguments.values(), arguments.exact());
}
#else
int main(int argc, char* argv[]) {
    keep_standard_streams_open();
    return run_extract(argc, argv);
}
#endif
