/*
 * Leaves run_remove to start_program, which on Windows gets wide arguments and REMOVE_COMMAND.
 */
#include "cli/run_remove.hpp"
#include "host/program_start.hpp"

#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) {
    return start_program(argc, argv, REMOVE_COMMAND, run_remove);
}
#else
int main(int argc, char* argv[]) {
    return start_program(argc, argv, run_remove);
}
#endif
