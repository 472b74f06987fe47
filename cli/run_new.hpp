#pragma once

#include <vector>

// fdnew's run: the command line as argc and argv, exact as fdpluck's is.
int run_new(int argc, const char* const argv[], const std::vector<bool>& exact = {});
