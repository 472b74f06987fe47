/*
 * Runs run_extract through start_program; the Windows entry takes wide arguments and adds
 * EXTRACT_COMMAND.
 */
#include "cli/run_extract.hpp"
#include "host/program_start.hpp"

#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) {
    return start_program(argc, argv, EXTRACT_COMMAND, run_extract);
}
#else
int main(int argc, char* argv[]) {
    return start_program(argc, argv, run_extract);
}
#endif
