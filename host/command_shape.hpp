#pragma once

// How a program's command line is laid out: its options, those of them that
// take a value, and what each operand is. One description serves both the
// program's reading of its options and, on Windows, the expansion of the
// wildcards of the operands that are host paths (cmd hands a program its
// arguments as typed, where a POSIX shell would have expanded them): so an
// option's value or a disk's file name is never taken for a host path.

#include <cstddef>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <vector>

enum class operand_kind {
    word,   // no host path (a file's name on the disk): never expanded
    path,   // one host path: expanded only where it matches one file alone
    paths,  // host paths: expanded to every file that each matches
};

struct command_shape {
    std::initializer_list<std::string_view> flags;   // options that stand alone: "-1"
    std::initializer_list<std::string_view> valued;  // options followed by a value: "-d"
    // Each operand's kind in turn, the last standing for every one after.
    std::initializer_list<operand_kind> operands;
    std::size_t most_operands = std::numeric_limits<std::size_t>::max();
    // false: every argument is an operand, read by its place (fdpluck's two).
    bool options = true;
};

// What an argument of a command line is to its program.
enum class argument_role {
    program,       // argv[0]
    option,        // "-x", "--help", "--", or an option whose value is missing
    option_value,  // the argument after an option that takes a value
    operand,       // one of the operands
};

struct argument_place {
    argument_role role = argument_role::program;
    operand_kind kind = operand_kind::word;  // an operand's
};

namespace command_shape_detail {

template <typename Char>
bool same(std::basic_string_view<Char> argument, std::string_view name) {
    if (argument.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (argument[i] != static_cast<Char>(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

template <typename Char>
bool listed(std::basic_string_view<Char> argument, std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) {
        if (same(argument, name)) return true;
    }
    return false;
}

}  // namespace command_shape_detail

// Each argument's place, argv[0] the program's name: options until "--"
// (a lone "-" is an operand), each listed option's value the argument after
// it. Char is char or, for Windows' arguments as given, wchar_t.
template <typename Char>
std::vector<argument_place> argument_places(const command_shape& shape,
                                            const std::vector<std::basic_string_view<Char>>& argv) {
    using namespace command_shape_detail;
    std::vector<argument_place> places(argv.size());
    bool taking_options = shape.options;  // until "--"
    std::size_t operand = 0;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::basic_string_view<Char> argument = argv[i];
        if (taking_options && argument.size() > 1 && argument[0] == Char('-')) {
            places[i].role = argument_role::option;
            if (same(argument, "--")) {
                taking_options = false;
            } else if (listed(argument, shape.valued) && i + 1 < argv.size()) {
                places[++i].role = argument_role::option_value;
            }
            continue;
        }
        places[i].role = argument_role::operand;
        if (shape.operands.size() > 0) {
            const std::size_t at =
                operand < shape.operands.size() ? operand : shape.operands.size() - 1;
            places[i].kind = shape.operands.begin()[at];
        }
        ++operand;
    }
    return places;
}
