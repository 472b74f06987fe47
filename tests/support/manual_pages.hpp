#pragma once

// The manual pages as the tests read them: the entries of a section
// (DIAGNOSTICS by default) as patterns that the programs' messages match.

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.hpp"

namespace test_support {

inline std::string regex_literal(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// The arguments of a roff macro line, quotes removed, escapes for a hyphen
// and an unbreakable space undone.
inline std::vector<std::string> macro_arguments(const std::string& line) {
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false;
    bool any = false;
    for (std::size_t i = line.find(' '); i != std::string::npos && i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) arguments.push_back(current);
            current.clear();
            any = false;
        } else if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '-' || line[i + 1] == ' ')) {
            current += line[++i];
            any = true;
        } else {
            current += c;
            any = true;
        }
    }
    if (any) arguments.push_back(current);
    return arguments;
}

// Each entry of a section of a page (DIAGNOSTICS by default) as a pattern:
// bold text stands as it is, an italic word for whatever the program puts in
// its place.
inline std::vector<std::regex> diagnostics(const std::string& page,
                                           std::vector<std::string>& entries,
                                           const std::string& section = "DIAGNOSTICS") {
    std::istringstream lines(test_support::read_file(page));
    std::vector<std::regex> patterns;
    bool inside = false;
    bool entry_next = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(".SH", 0) == 0) inside = line == ".SH " + section;
        if (!inside) continue;
        if (line == ".TP") {
            entry_next = true;
            continue;
        }
        if (!entry_next) continue;
        entry_next = false;
        const std::string macro = line.substr(0, line.find(' '));
        const std::vector<std::string> arguments = macro_arguments(line);
        std::string pattern;
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            const bool italic = (macro == ".BI" && i % 2 == 1) || (macro == ".IB" && i % 2 == 0);
            if (macro == ".B" && i > 0) pattern += ' ';
            pattern += italic ? std::string(".+") : regex_literal(arguments[i]);
        }
        entries.push_back(line);
        patterns.emplace_back(pattern);
    }
    return patterns;
}

}  // namespace test_support
