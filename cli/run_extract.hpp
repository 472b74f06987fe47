#pragma once

// The command line: fdpluck filename input.d88. Copies the file named by the
// first argument out of the image named by the second into a host file of that
// same name. Prints nothing on success; on failure prints one line on standard
// output. Gives the exit status: 0 after a complete copy, 1 after any failure.
int run_extract(int argc, const char* const argv[]);
