#pragma once

#include <vector>

// fdtokenise's run: the command line as argc and argv, exact as fdpluck's is.
int run_tokenise(int argc, const char* const argv[], const std::vector<bool>& exact = {});
