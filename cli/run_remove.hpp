#pragma once

#include <vector>

#include "host/command_shape.hpp"

// fdrm's run: the command line as argc and argv, exact as fdpluck's is.
int run_remove(int argc, const char* const argv[], const std::vector<bool>& exact = {});

// fdrm image.d88 NAME...: the image alone a host path; each NAME a file's
// name on the disk.
inline const command_shape REMOVE_COMMAND = {{}, {}, {operand_kind::path, operand_kind::word}};
