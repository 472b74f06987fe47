#pragma once

#include <vector>

// fdput's run: the command line as argc and argv, exact as fdpluck's is.
int run_put(int argc, const char* const argv[], const std::vector<bool>& exact = {});
