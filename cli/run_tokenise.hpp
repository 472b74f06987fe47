#pragma once

#include <vector>

#include "host/command_shape.hpp"

// fdtokenise's run: the command line as argc and argv, exact as fdpluck's is.
int run_tokenise(int argc, const char* const argv[], const std::vector<bool>& exact = {});

// fdtokenise [--dialect a|b] [--bytes] LISTING OUTPUT: both host paths, each
// one file, as the other programs' images and fdnew's new image are.
inline const command_shape TOKENISE_COMMAND = {
    {"--bytes"}, {"--dialect"}, {operand_kind::path, operand_kind::path}, 2};
