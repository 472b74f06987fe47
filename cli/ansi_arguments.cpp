#include "cli/ansi_arguments.hpp"

#include "cli/windows_api.hpp"

namespace {

// The argument in the ANSI code page, and whether every character has a form
// there. Where that code page is UTF-8, every valid UTF-16 text converts.
std::string convert(const wchar_t* argument, bool& exact) {
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL defaulted = FALSE;
    BOOL* const defaulted_out = utf8 ? nullptr : &defaulted;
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

}  // namespace

ansi_arguments::ansi_arguments(int argc, const wchar_t* const argv[]) {
    for (int i = 0; i < argc; ++i) {
        bool exact = true;
        values_.push_back(convert(argv[i], exact));
        exact_.push_back(exact);
    }
    for (const std::string& value : values_)
        pointers_.push_back(value.c_str());
    pointers_.push_back(nullptr);
}
