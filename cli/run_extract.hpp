#pragma once

#include <vector>

// The command line: fdpluck filename input.d88. Copies the file named by the
// first argument out of the image named by the second into a host file of that
// same name. Prints nothing on success; on failure prints one line on standard
// output. Gives the exit status: 0 after a complete copy, 1 after any failure.
// exact, when given, says of each argument whether the system gave it
// exactly (on Windows, in the ANSI code page); an argument that it did not
// is refused as one that cannot be opened, once the image's path has been.
int run_extract(int argc, const char* const argv[], const std::vector<bool>& exact = {});
