#pragma once

#include <vector>

#include "host/command_shape.hpp"

// The command line: fddir [-1 | --check] input.d88. Lists the files on the
// disk in the image: as a table for people, or with -1 as the names alone, one
// a line, each exactly the argument that takes the file out with fdpluck; or
// with --check, the disk's problems. Prints the listing or the problems on
// standard output and what went wrong on standard error. Gives the exit
// status: 0 after a listing, 1 after any failure; with --check 0 for no
// problems, 1 for any, 2 after any failure.
// exact as for run_extract: an image path given inexactly is never opened.
int run_list(int argc, const char* const argv[], const std::vector<bool>& exact = {});

// Every image a host path, each expanded to every file it matches.
inline const command_shape LIST_COMMAND = {{"-1", "--check", "--json"}, {}, {operand_kind::paths}};
