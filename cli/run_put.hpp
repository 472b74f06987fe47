#pragma once

#include <vector>

#include "host/command_shape.hpp"

// fdput's run: the command line as argc and argv, exact as fdpluck's is.
int run_put(int argc, const char* const argv[], const std::vector<bool>& exact = {});

// fdput [options] image.d88 FILE...: the image, and each host file, a host
// path; no option's value.
inline const command_shape PUT_COMMAND = {{"--text", "-f", "--program", "--bytes"},
                                          {"--load", "-a", "-n", "--dialect"},
                                          {operand_kind::path, operand_kind::paths}};
