#include "cli/run_list.hpp"

int main(int argc, char* argv[]) {
    return run_list(argc, argv);
}
