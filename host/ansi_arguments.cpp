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

// The files that pattern matches, each with the folder part of pattern
// before it, in the order of their names; none when it matches no file.
std::vector<std::wstring> matches(const std::wstring& pattern) {
    std::vector<std::wstring> found;
    const std::size_t folder_end = pattern.find_last_of(L"\\/:");
    const std::wstring folder =
        folder_end == std::wstring::npos ? std::wstring() : pattern.substr(0, folder_end + 1);
    WIN32_FIND_DATAW data;
    const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            found.push_back(folder + data.cFileName);
    } while (FindNextFileW(search, &data));
    FindClose(search);
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

ansi_arguments::ansi_arguments(int argc, const wchar_t* const argv[], wildcards expanded) {
    const auto add = [this](const std::wstring& argument) {
        bool exact = true;
        values_.push_back(convert(argument.c_str(), exact));
        exact_.push_back(exact);
    };
    for (int i = 0; i < argc; ++i) {
        const std::wstring argument = argv[i];
        const bool image =
            expanded == wildcards::operands ? i > 0 && argument.rfind(L"-", 0) != 0 : i == 2;
        const std::vector<std::wstring> files =
            image && has_wildcard(argument) ? matches(argument) : std::vector<std::wstring>();
        if (files.empty() || (expanded == wildcards::second_alone && files.size() != 1)) {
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
