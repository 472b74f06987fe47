#include "host/ansi_arguments.hpp"

#include <algorithm>

#include "host/windows_api.hpp"
#include "host/windows_decisions.hpp"

static_assert(windows::CODE_PAGE_UTF8 == CP_UTF8 && windows::NO_BEST_FIT == WC_NO_BEST_FIT_CHARS &&
              windows::INVALID_TEXT_FAILS == WC_ERR_INVALID_CHARS);

namespace {

// The argument in the ANSI code page, and whether every character has a form
// there.
std::string convert(const wchar_t* argument, bool& exact) {
    const windows::conversion how = windows::conversion_to(GetACP());
    const DWORD flags = how.flags;
    BOOL defaulted = FALSE;
    BOOL* const defaulted_out = how.asks_defaulted ? &defaulted : nullptr;
    const int size =
        WideCharToMultiByte(CP_ACP, flags, argument, -1, nullptr, 0, nullptr, defaulted_out);
    if (size <= 0) {
        exact = false;
        return "?";
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, flags, argument, -1, text.data(), size, nullptr, defaulted_out);
    text.resize(static_cast<std::size_t>(size) - 1);  // the terminator
    exact = !defaulted;
    return text;
}

bool has_wildcard(const std::wstring& argument) {
    return argument.find_first_of(L"*?") != std::wstring::npos;
}

// The names in folder (a path ending in a separator, or empty for the
// current folder) that part, a pattern of one name, matches: of folders
// alone, or of files alone.
std::vector<std::wstring> names_matching(const std::wstring& folder, const std::wstring& part,
                                         bool folders) {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW data;
    const std::wstring pattern = folder + part;
    const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        const std::wstring name = data.cFileName;
        const bool is_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (name != L"." && name != L".." && is_folder == folders) found.push_back(name);
    } while (FindNextFileW(search, &data));
    FindClose(search);
    std::sort(found.begin(), found.end());
    return found;
}

// The files that pattern matches, a wildcard standing in any part of its
// path as a shell's does (disks\*\*.d88), each as the pattern writes its
// folders, in the order of their names; none when it matches no file.
std::vector<std::wstring> matches(const std::wstring& pattern) {
    // A drive before the path (C:*.d88) is kept as it is written.
    const bool drive = pattern.size() >= 2 && pattern[1] == L':';
    std::vector<std::wstring> paths = {drive ? pattern.substr(0, 2) : std::wstring()};
    std::size_t start = drive ? 2 : 0;
    for (;;) {
        const std::size_t end = pattern.find_first_of(L"\\/", start);
        const bool last = end == std::wstring::npos;
        const std::wstring part = pattern.substr(start, last ? std::wstring::npos : end - start);
        const std::wstring separator = last ? std::wstring() : pattern.substr(end, 1);
        std::vector<std::wstring> next;
        for (const std::wstring& path : paths) {
            if (!has_wildcard(part)) {
                // A part as written: a drive, a folder's name, or the file's.
                const std::wstring whole = path + part;
                const DWORD attributes = GetFileAttributesW(whole.c_str());
                const bool there =
                    part.empty() || (attributes != INVALID_FILE_ATTRIBUTES &&
                                     ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == !last);
                if (there) next.push_back(whole + separator);
                continue;
            }
            for (const std::wstring& name : names_matching(path, part, !last))
                next.push_back(path + name + separator);
        }
        paths = std::move(next);
        if (last || paths.empty()) break;
        start = end + 1;
    }
    return paths;
}

}  // namespace

ansi_arguments::ansi_arguments(int argc, const wchar_t* const argv[], const command_shape& shape) {
    const auto add = [this](const std::wstring& argument) {
        bool exact = true;
        values_.push_back(convert(argument.c_str(), exact));
        exact_.push_back(exact);
    };
    const std::vector<std::wstring_view> given(argv, argv + argc);
    const std::vector<argument_place> places = argument_places(shape, given);
    for (int i = 0; i < argc; ++i) {
        const std::wstring argument = argv[i];
        const argument_place place = places[static_cast<std::size_t>(i)];
        const bool path = place.role == argument_role::operand && place.kind != operand_kind::word;
        const std::vector<std::wstring> files =
            path && has_wildcard(argument) ? matches(argument) : std::vector<std::wstring>();
        if (files.empty() || (place.kind == operand_kind::path && files.size() != 1)) {
            add(argument);
        } else {
            for (const std::wstring& file : files)
                add(file);
        }
    }
    for (const std::string& value : values_)
        pointers_.push_back(value.c_str());
    pointers_.push_back(nullptr);
}
