#pragma once

// Why the system refused a call, as it says it: so that a message can tell a
// missing file from a folder or a file that may not be read.

#include <string>

// The system's code for what went wrong: errno, or on Windows a system error
// code (GetLastError's). NO_REASON where no call of the system failed, as
// where a program refuses a file of its own accord.
using system_reason = unsigned long;
inline constexpr system_reason NO_REASON = 0;

// What the system holds for the call that failed last (errno, GetLastError).
system_reason last_reason();

// The reason for an argument that the system did not give exactly, and so
// names no file: a character that the code page has no form for.
system_reason inexact_argument_reason();

// The system's own words for reason, in its language, without a line end or
// a final full stop ("No such file or directory"); empty for NO_REASON.
std::string reason_text(system_reason reason);
