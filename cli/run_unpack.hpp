#pragma once

#include <vector>

#include "host/command_shape.hpp"

// The command line: fdunpack input.d88... Takes every file of every disk of
// each image out, in the order given, into a new folder named after the
// image (FOLDER/1, FOLDER/2 ... for a file of several disks), each under a
// host name that the host takes as it is, distinct from the others of its
// disk. Prints a line for each file written under another name than its
// typed one, and one for each disk, on standard output; what went wrong, a
// line each, on standard error. Every line starts with the image's path.
// Gives the exit status: 0 when every file of every image was written
// whole, 1 otherwise. exact as for run_extract: an image path given
// inexactly is never opened.
int run_unpack(int argc, const char* const argv[], const std::vector<bool>& exact = {});

// Every image a host path, each expanded to every file it matches; -d's
// folder as written.
inline const command_shape UNPACK_COMMAND = {{"--text", "-n"}, {"-d"}, {operand_kind::paths}};
