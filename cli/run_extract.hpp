#pragma once

#include <vector>

#include "host/command_shape.hpp"

// The command line: fdpluck filename input.d88. Copies the file named by the
// first argument out of the image named by the second into a host file of that
// same name. Prints nothing on success; on failure prints one line on standard
// output. Gives the exit status: 0 after a complete copy, 1 after any failure.
// exact, when given, says of each argument whether the system gave it
// exactly (on Windows, in the ANSI code page); an argument that it did not
// is refused as one that cannot be opened, once the image's path has been.
int run_extract(int argc, const char* const argv[], const std::vector<bool>& exact = {});

// fdpluck's two arguments by their places: the file's name on the disk, and
// the image, one host path.
inline const command_shape EXTRACT_COMMAND = {
    {}, {}, {operand_kind::word, operand_kind::path}, 2, false};
