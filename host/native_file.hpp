#pragma once

// An open file as the system names it, and the value for none.

#ifdef _WIN32
using native_file = void*;  // a Windows HANDLE
inline const native_file NO_FILE = nullptr;
#else
using native_file = int;  // a file descriptor
inline constexpr native_file NO_FILE = -1;
#endif
