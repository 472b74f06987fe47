#pragma once

// Windows alone: a path as the programs were given it, in the ANSI code
// page, as the system's wide functions take it. Every file and folder that
// the programs open, make, rename or name on Windows goes through this one
// conversion, so that a path of MAX_PATH characters or more is read and
// written as a short one is.

#include <string>

// path in UTF-16, read in the ANSI code page; one of MAX_PATH less 12
// characters or more made whole (GetFullPathNameW) with \\?\ before it
// (\\?\UNC\ for a share), which the wide calls take at any length.
std::wstring wide_path(const char* path);
