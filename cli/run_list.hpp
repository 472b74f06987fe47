#pragma once

#include <istream>
#include <optional>
#include <string>

// The command line: fddir [-1] input.d88. Lists the files on the disk in the
// image: as a table for people, or with -1 as the names alone, one a line,
// each exactly the argument that takes the file out with fdpluck. Prints on
// standard output. Gives the exit status: 0 after a listing, 1 after any
// failure.
int run_list(int argc, const char* const argv[]);

// The listing of the disk in image as fddir prints it: the table, or with
// names_only the names alone. None when the media byte is not accepted.
std::optional<std::string> list_disk(std::istream& image, bool names_only);
