#pragma once

// What the programs print, written with C stdio so that no iostream set-up is
// paid at start-up; on Windows each line ends with CR LF, as console output
// does. fdpluck prints its failures on standard output, but for the one
// line that says standard output is the image, on standard error; fddir
// keeps standard output for the listing and says what went wrong on
// standard error; fdunpack prints the names it changed and a summary of
// each disk on standard output, and what went wrong on standard error.

#include <initializer_list>
#include <string>
#include <string_view>

#include "host/system_reason.hpp"

inline constexpr int FAILURE = 1;  // the exit status of any failure

// Said on standard error, by every program, instead of writing into the image.
inline constexpr std::string_view STANDARD_OUTPUT_IS_IMAGE = "standard output is the image";
// Said on standard output, by fddir and fdunpack, instead of writing into the image.
inline constexpr std::string_view STANDARD_ERROR_IS_IMAGE = "standard error is the image";

// Said after "cannot read" the image, by fddir and fdunpack, when a read found
// it shorter than it was when it was opened: another program cut it short.
inline constexpr std::string_view IMAGE_CHANGED = ": it changed while it was read";

// Writes the parts, one after the other, as they are, to standard output.
// False when they could not all be written.
bool print(std::initializer_list<std::string_view> parts);

// Prints the parts as one line on standard output and gives the failure status.
int fail(std::initializer_list<std::string_view> parts);

// Prints the parts as one line on standard error and gives the failure status.
int fail_on_error_stream(std::initializer_list<std::string_view> parts);

// Prints the parts as one line on standard error.
void warn(std::initializer_list<std::string_view> parts);

// The end of a message that the system's reason completes (fddir's and
// fdunpack's "cannot open", "cannot read", "cannot make", "cannot write"):
// ": " and its words, or nothing where no reason is known.
std::string reason_part(system_reason reason);
