#pragma once

#include <vector>

// The command line: fddir [-1] input.d88. Lists the files on the disk in the
// image: as a table for people, or with -1 as the names alone, one a line,
// each exactly the argument that takes the file out with fdpluck. Prints the
// listing on standard output and what went wrong on standard error. Gives the
// exit status: 0 after a listing, 1 after any failure.
// exact as for run_extract: an image path given inexactly is never opened.
int run_list(int argc, const char* const argv[], const std::vector<bool>& exact = {});
