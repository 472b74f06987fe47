#include "host/name_rules.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/windows_api.hpp"
#include "host/windows_decisions.hpp"

namespace {

bool is_forbidden_on_windows(unsigned char c) {
    return std::string_view("<>\"|?*").find(static_cast<char>(c)) != std::string_view::npos;
}

// The name in UTF-16, read in the ANSI code page; with MB_ERR_INVALID_CHARS
// in flags, none when a byte is no text there.
std::optional<std::wstring> wide(std::string_view name, DWORD flags = 0) {
    const int bytes = static_cast<int>(name.size());
    const int size = MultiByteToWideChar(CP_ACP, flags, name.data(), bytes, nullptr, 0);
    if (size <= 0) {
        if (name.empty()) return std::wstring();
        return std::nullopt;
    }
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, flags, name.data(), bytes, text.data(), size);
    return text;
}

// Whether the bytes are text in the ANSI code page that converts back to
// them: only such a name can reach fdpluck, which takes its arguments as
// UTF-16. A lead byte with no trail byte after it, say, is none.
bool is_code_page_text(std::string_view name) {
    const std::optional<std::wstring> text = wide(name, MB_ERR_INVALID_CHARS);
    if (!text) return false;
    const windows::conversion how = windows::conversion_to(GetACP());
    BOOL defaulted = FALSE;
    std::string back(name.size() * 2 + 4, '\0');
    const int length = WideCharToMultiByte(
        CP_ACP, how.flags, text->data(), static_cast<int>(text->size()), back.data(),
        static_cast<int>(back.size()), nullptr, how.asks_defaulted ? &defaulted : nullptr);
    return length == static_cast<int>(name.size()) && !defaulted &&
           std::string_view(back.data(), static_cast<std::size_t>(length)) == name;
}

// The name's bytes taken as the characters of the ANSI code page, in order:
// each the fewest bytes that are text there (one, or a lead byte and its
// trail bytes); a byte that starts no character is one of its own, no text.
struct code_page_character {
    std::string_view bytes;
    bool text;
};
constexpr std::size_t LONGEST_CHARACTER = 4;  // bytes, in UTF-8 as the ANSI code page

std::vector<code_page_character> code_page_characters(std::string_view name) {
    std::vector<code_page_character> characters;
    for (std::size_t at = 0; at < name.size();) {
        code_page_character next{name.substr(at, 1), false};
        for (std::size_t size = 1; size <= LONGEST_CHARACTER && at + size <= name.size(); ++size) {
            if (is_code_page_text(name.substr(at, size))) {
                next = {name.substr(at, size), true};
                break;
            }
        }
        characters.push_back(next);
        at += next.bytes.size();
    }
    return characters;
}

// Whether a character is one byte that the rules on bytes name.
bool is_refused_byte(const code_page_character& character) {
    if (character.bytes.size() != 1) return false;
    const auto c = static_cast<unsigned char>(character.bytes.front());
    return is_path_separator(c) || is_control(c) || is_forbidden_on_windows(c);
}

bool is_trailing_dot_or_space(const code_page_character& character) {
    return character.bytes == "." || character.bytes == " ";
}

// The name's characters in the ANSI code page, one byte each: an ASCII
// character as itself, any other as OUTSIDE_ASCII. None when the name is no
// text there.
constexpr char OUTSIDE_ASCII = '\x80';  // neither a control nor named by any rule here

std::optional<std::string> ascii_stand_ins(std::string_view name) {
    const std::optional<std::wstring> text = wide(name, MB_ERR_INVALID_CHARS);
    if (!text) return std::nullopt;
    std::string characters;
    for (const wchar_t c : *text)
        characters += c < 0x80 ? static_cast<char>(c) : OUTSIDE_ASCII;
    return characters;
}

// Names that Windows takes for a device in every folder, alone or before a
// dot: writing to them writes to the device, or fails. Windows reads the
// part before the first dot without its trailing spaces and dots (`NUL .A`
// is NUL), and so the whole name without them too. The numbered ones take
// a superscript 1, 2 or 3 too, as the code page writes them. A space or a
// dot is never the second byte of a character, in any code page.
bool is_device_name(std::string_view name) {
    std::string_view part = name.substr(0, name.find('.'));
    while (!part.empty() && (part.back() == ' ' || part.back() == '.'))
        part.remove_suffix(1);
    std::wstring base = wide(part).value_or(std::wstring());
    for (wchar_t& c : base) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    for (const std::wstring_view device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
        if (base == device) return true;
    }
    const bool numbered =
        base.size() == 4 && (base.rfind(L"COM", 0) == 0 || base.rfind(L"LPT", 0) == 0);
    const wchar_t number = numbered ? base[3] : L'\0';
    return (number >= L'1' && number <= L'9') || number == L'\u00B9' || number == L'\u00B2' ||
           number == L'\u00B3';
}

}  // namespace

bool is_path_separator(unsigned char c) {
    return c == '/' || c == '\\' || c == ':';
}

bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

char host_path_separator() {
    return '\\';
}

std::string_view host_line_end() {
    return "\r\n";
}

void use_utf8_names() {}

std::optional<std::string> typed_in_utf8(std::string_view typed) {
    const std::optional<std::wstring> text = wide(typed, MB_ERR_INVALID_CHARS);
    if (!text) return std::nullopt;
    const int size = static_cast<int>(text->size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text->data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text->data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

bool names_in_utf8() {
    return false;
}

bool names_shown_in_code_page() {
    return true;
}

std::vector<std::string_view> unsafe_name_notes(std::string_view typed) {
    // Windows reads a name as characters: the second byte of a character of
    // two (0x5C in SO, 0x83 0x5C in code page 932; 0x7C in PO) is no
    // backslash nor bar. The rules on bytes are applied to the characters,
    // each one from outside ASCII standing as a byte that no rule names; a
    // name that is no text in the code page keeps its bytes.
    const std::string characters = ascii_stand_ins(typed).value_or(std::string(typed));
    std::vector<std::string_view> notes = portable_name_notes(characters);
    if (name_has(characters, is_forbidden_on_windows))
        notes.push_back("character Windows forbids in name");
    if (!characters.empty() && (characters.back() == '.' || characters.back() == ' '))
        notes.push_back("trailing dot or space");
    if (is_device_name(typed)) notes.push_back("device name");
    if (!is_code_page_text(typed)) notes.push_back("not text in the code page");
    return notes;
}

bool host_names_ignore_case() {
    return true;
}

bool same_host_name(std::string_view a, std::string_view b) {
    // As the file system compares names: ordinal, ignoring case, in UTF-16.
    const std::wstring first = wide(a).value_or(std::wstring());
    const std::wstring second = wide(b).value_or(std::wstring());
    return CompareStringOrdinal(first.data(), static_cast<int>(first.size()), second.data(),
                                static_cast<int>(second.size()), TRUE) == CSTR_EQUAL;
}

std::string utf8_from_host(std::string_view name) {
    if (name.empty()) return std::string();
    const int size = static_cast<int>(name.size());
    const int wide_size =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), size, nullptr, 0);
    if (wide_size <= 0) return std::string(name);
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), size, wide.data(), wide_size);
    const int utf8_size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
    if (utf8_size <= 0) return std::string(name);
    std::string utf8(static_cast<std::size_t>(utf8_size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, utf8.data(), utf8_size, nullptr,
                        nullptr);
    return utf8;
}

std::size_t last_path_part(std::string_view path) {
    // A separator's byte may be the second of a character (0x83 0x5C is SO
    // in code page 932): only a character of its own separates.
    std::size_t part = 0;
    std::size_t at = 0;
    for (const code_page_character& character : code_page_characters(path)) {
        at += character.bytes.size();
        if (character.bytes.size() == 1 &&
            is_path_separator(static_cast<unsigned char>(character.bytes.front())))
            part = at;
    }
    return part;
}

std::string host_kept_name(std::string name) {
    std::vector<code_page_character> characters = code_page_characters(name);
    std::size_t kept = name.size();
    while (!characters.empty() && is_trailing_dot_or_space(characters.back())) {
        kept -= characters.back().bytes.size();
        characters.pop_back();
    }
    name.replace(kept, std::string::npos, name.size() - kept, NAME_STAND_IN);
    if (is_device_name(name)) {
        const std::size_t dot = name.find('.');
        name.insert(dot == std::string::npos ? name.size() : dot, 1, NAME_STAND_IN);
    }
    return name;
}

std::string host_text(std::string_view text) {
    // The rules of unsafe_name_notes, on the same characters.
    std::string name;
    for (const code_page_character& character : code_page_characters(text)) {
        if (!character.text || is_refused_byte(character)) {
            name += NAME_STAND_IN;
        } else {
            name += character.bytes;
        }
    }
    return host_kept_name(without_folder_name(std::move(name)));
}
