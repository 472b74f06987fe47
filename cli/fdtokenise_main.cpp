/*
 * Gives start_program the arguments and run_tokenise, with TOKENISE_COMMAND only on Windows.
 */
#include "cli/run_tokenise.hpp"
#include "host/program_start.hpp"

#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) {
    return start_program(argc, argv, TOKENISE_COMMAND, run_tokenise);
}
#else
int main(int argc, char* argv[]) {
    return start_program(argc, argv, run_tokenise);
}
#endif
