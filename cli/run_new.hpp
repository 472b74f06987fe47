#pragma once

#include <vector>

#include "host/command_shape.hpp"

// fdnew's run: the command line as argc and argv, exact as fdpluck's is.
int run_new(int argc, const char* const argv[], const std::vector<bool>& exact = {});

// fdnew [-t 1d|2d|2dd] [-n NAME] new.d88: the new image's path alone a host
// path, no option's value.
inline const command_shape NEW_COMMAND = {{}, {"-t", "-n"}, {operand_kind::path}, 1};
