/*
 * Passes the arguments and run_put to start_program and returns its result.
 */
#include "cli/run_put.hpp"
#include "host/program_start.hpp"

#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) {
    return start_program(argc, argv, PUT_COMMAND, run_put);
}
#else
int main(int argc, char* argv[]) {
    return start_program(argc, argv, run_put);
}
#endif
