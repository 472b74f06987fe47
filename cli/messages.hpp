#pragma once

// What the programs print. Everything goes to standard output, written with C
// stdio so that no iostream set-up is paid at start-up; on Windows its text
// mode ends each line with CR LF, as console output does.

#include <initializer_list>
#include <string_view>

inline constexpr int FAILURE = 1;  // the exit status of any failure

// Writes the parts, one after the other, as they are.
void print(std::initializer_list<std::string_view> parts);

// Prints the parts as one line and gives the failure status.
int fail(std::initializer_list<std::string_view> parts);
