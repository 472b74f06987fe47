#include "host/system_reason.hpp"

#include "host/windows_api.hpp"

system_reason last_reason() {
    return GetLastError();
}

system_reason inexact_argument_reason() {
    return ERROR_NO_UNICODE_TRANSLATION;
}

std::string reason_text(system_reason reason) {
    if (reason == NO_REASON) return {};
    wchar_t* words = nullptr;
    const DWORD size = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(reason), 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
    // A code that the system has no words for is said by its number.
    if (size == 0 || words == nullptr) return "error " + std::to_string(reason);
    std::wstring text(words, size);
    LocalFree(words);
    // The system's words end with a full stop (。 in Japanese) and CR LF:
    // the line is the program's to end.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    if (!text.empty() && (text.back() == L'.' || text.back() == L'\u3002')) text.pop_back();
    // In the code page that the console shows, as every other line.
    const int length = static_cast<int>(text.size());
    const int bytes =
        WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return "error " + std::to_string(reason);
    std::string converted(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), length, converted.data(), bytes, nullptr, nullptr);
    return converted;
}
