/*
 * Turns the names in an image's directory into names for files on the host, and an image's path
 * into the name of a folder. A directory name is first put into host text, then name_file asks the
 * names given so far for the first free variant and offers it to the caller's create, moving to a
 * higher number while that reports an existing file. Names are given in order, so an earlier entry
 * keeps the plain name and a later clash gets the number.
 */
#include "host/host_names.hpp"

#include <algorithm>

#include "host/name_rules.hpp"

std::string image_folder_name(std::string_view image_path) {
    const std::string_view file = image_path.substr(last_path_part(image_path));
    const std::size_t dot = file.rfind('.');
    // A leading dot starts no extension: `.d88` keeps its whole name and gains the suffix, as
    // cutting there would leave an empty name.
    if (dot == std::string_view::npos || dot == 0)
        return std::string(file).append(IMAGE_FOLDER_SUFFIX);
    // `..d88` and `...d88` leave `.` and `..`: the current folder and the
    // one above it, which are no folders of the image's own.
    const std::string_view left = file.substr(0, dot);
    if (left == "." || left == "..") return std::string(file).append(IMAGE_FOLDER_SUFFIX);
    return host_kept_name(std::string(left));
}

std::string host_name(const directory_name& name) {
    return host_text(dotted_form(name));
}

// The number goes before the first dot, so that all that follows stays at the end: `A.B.C` with 2
// becomes `A~2.B.C`, and `README` becomes `README~2`.
std::string numbered_name(std::string_view name, unsigned number) {
    const std::size_t dot = std::min(name.find('.'), name.size());
    return std::string(name.substr(0, dot))
        .append("~")
        .append(std::to_string(number))
        .append(name.substr(dot));
}

disk_host_names::free_name disk_host_names::first_free(const std::string& name,
                                                       unsigned first) const {
    // Number 1 stands for the name as it is, so the first suffix tried is `~2`; a first of 0 is
    // raised to 1.
    for (unsigned number = std::max(first, 1u);; ++number) {
        std::string candidate = number == 1 ? name : numbered_name(name, number);
        const bool given = std::any_of(
            given_.begin(), given_.end(),
            [&candidate](const std::string& other) { return same_host_name(other, candidate); });
        // At most as many numbers as names given are taken: the loop ends.
        if (!given) return {std::move(candidate), number};
    }
}

// Only ASCII letters are folded, and identical names count as a match too.
bool same_but_for_case(std::string_view a, std::string_view b) {
    const auto folded = [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return folded(x) == folded(y);
           });
}

bool disk_host_names::taken_but_for_case(std::string_view name) const {
    return std::any_of(given_.begin(), given_.end(), [&name](const std::string& other) {
        return same_but_for_case(other, name);
    });
}

named_file name_file(disk_host_names& given, const directory_name& name,
                     const std::function<output_file::creation(const std::string&)>& create) {
    const std::string base = host_name(name);
    named_file named{base, false};
    output_file::creation created = output_file::creation::exists;
    // With `A.TXT` given and `A~2.TXT` already existing for create, the first pass tries number 2,
    // the second number 3. A result other than exists ends the loop, failures included.
    for (unsigned next = 1; created == output_file::creation::exists && next <= MOST_NUMBERS;) {
        const disk_host_names::free_name free = given.first_free(base, next);
        named.name = free.name;
        next = free.number + 1;
        created = create(named.name);
    }
    named.created = created == output_file::creation::created;
    // A name that was not created stays free for later entries.
    if (named.created) given.give(named.name);
    return named;
}

std::vector<std::string> host_names(const std::vector<directory_name>& names) {
    disk_host_names given;
    std::vector<std::string> result;
    for (const directory_name& name : names)
        result.push_back(name_file(given, name, [](const std::string&) {
                             // Nothing is created here, so the names depend on the list and its
                             // order alone.
                             return output_file::creation::created;
                         }).name);
    return result;
}
