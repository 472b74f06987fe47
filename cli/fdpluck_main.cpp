#include "cli/run_extract.hpp"

int main(int argc, char* argv[]) {
    return run_extract(argc, argv);
}
