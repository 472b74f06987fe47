/*
 * Starts run_new through start_program, whose result becomes the exit status.
 */
#include "cli/run_new.hpp"
#include "host/program_start.hpp"

#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) {
    return start_program(argc, argv, NEW_COMMAND, run_new);
}
#else
int main(int argc, char* argv[]) {
    return start_program(argc, argv, run_new);
}
#endif
