/*
 * Hands the command line to run_list through start_program, on Windows with LIST_COMMAND too.
 */
#include "cli/run_list.hpp"
#include "host/program_start.hpp"

#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) {
    return start_program(argc, argv, LIST_COMMAND, run_list);
}
#else
int main(int argc, char* argv[]) {
    return start_program(argc, argv, run_list);
}
#endif
