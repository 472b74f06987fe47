#pragma once

// The manual pages as the tests read them: the entries of a section
// (DIAGNOSTICS by default) as patterns that the programs' messages match.

#include <gtest/gtest.h>

#include <algorithm>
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

// Each line printed matches an entry of the section of page (DIAGNOSTICS by
// default); with every_entry, each entry there is matched by a line printed
// too, so that the page gives no message the program never prints.
inline void expect_in_section(const std::string& page, const std::vector<std::string>& printed,
                              bool every_entry, const std::string& section = "DIAGNOSTICS") {
    std::vector<std::string> entries;
    const std::vector<std::regex> patterns = diagnostics(page, entries, section);
    ASSERT_FALSE(patterns.empty()) << page << ": no " << section;
    std::vector<bool> used(patterns.size(), false);
    for (const std::string& line : printed) {
        bool found = false;
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            if (std::regex_match(line, patterns[i])) found = used[i] = true;
        }
        EXPECT_TRUE(found) << "no entry in " << page << "'s " << section << " for \"" << line
                           << "\"";
    }
    if (!every_entry) return;
    for (std::size_t i = 0; i < patterns.size(); ++i)
        EXPECT_TRUE(used[i]) << page << ": no message printed for " << entries[i];
}

}  // namespace test_support
