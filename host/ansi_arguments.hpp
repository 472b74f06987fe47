#pragma once

// Windows gives a program its arguments as UTF-16. The programs name files
// through the ANSI code page, so each argument is converted to it, with no
// "best fit": a character that the code page lacks is never turned into a
// look-alike (U+00A5 into a backslash under code page 932, say), which could
// name another path than the one given. Such an argument is kept as converted,
// with ? for what has no form, and marked inexact, so that no file is opened
// by it.

#include <string>
#include <vector>

#include "host/command_shape.hpp"

// The operands that the program's shape calls host paths stand for the files
// they match when they hold * or ?, as a POSIX shell would expand them: cmd
// hands a program its arguments as typed. No file name on Windows holds
// either character, so an argument with one never names a file as it
// stands. An option's value and an operand that is no host path are kept as
// given.
class ansi_arguments {
  public:
    ansi_arguments(int argc, const wchar_t* const argv[], const command_shape& shape);

    int count() const { return static_cast<int>(pointers_.size()) - 1; }
    const char* const* values() const { return pointers_.data(); }
    // One flag per argument: whether it converted exactly.
    const std::vector<bool>& exact() const { return exact_; }

  private:
    std::vector<std::string> values_;
    std::vector<const char*> pointers_;  // as argv: the values, then a null
    std::vector<bool> exact_;
};
