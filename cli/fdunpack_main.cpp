/*
 * Enters run_unpack by way of start_program, from wmain on Windows and main elsewhere.
 */
#include "cli/run_unpack.hpp"
#include "host/program_start.hpp"

#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) {
    return start_program(argc, argv, UNPACK_COMMAND, run_unpack);
}
#else
int main(int argc, char* argv[]) {
    return start_program(argc, argv, run_unpack);
}
#endif
