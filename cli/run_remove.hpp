#pragma once

#include <vector>

// fdrm's run: the command line as argc and argv, exact as fdpluck's is.
int run_remove(int argc, const char* const argv[], const std::vector<bool>& exact = {});
