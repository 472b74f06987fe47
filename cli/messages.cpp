#include "cli/messages.hpp"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// On Windows each line ends in CR LF, written here: in text mode the C
// runtime may convert what goes to a console as characters of its own
// locale (Wine's does, each byte from 0x80 up as Latin-1), where the bytes
// must reach the console as they are, for its code page to draw them.
void write(std::FILE* stream, std::initializer_list<std::string_view> parts) {
#ifdef _WIN32
    _setmode(_fileno(stream), _O_BINARY);
    for (const std::string_view part : parts) {
        std::size_t start = 0;
        for (std::size_t end = part.find('\n'); end != std::string_view::npos;
             start = end + 1, end = part.find('\n', start)) {
            std::fwrite(part.data() + start, 1, end - start, stream);
            std::fwrite("\r\n", 1, 2, stream);
        }
        std::fwrite(part.data() + start, 1, part.size() - start, stream);
    }
#else
    for (const std::string_view part : parts)
        std::fwrite(part.data(), 1, part.size(), stream);
#endif
}

}  // namespace

bool print(std::initializer_list<std::string_view> parts) {
    write(stdout, parts);
    // A full disk or a closed terminal shows only once the buffer is written.
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

int fail(std::initializer_list<std::string_view> parts) {
    write(stdout, parts);
    write(stdout, {"\n"});
    return FAILURE;
}

void warn(std::initializer_list<std::string_view> parts) {
    write(stderr, parts);
    write(stderr, {"\n"});
}

std::string reason_part(system_reason reason) {
    const std::string text = reason_text(reason);
    return text.empty() ? text : ": " + text;
}

int fail_on_error_stream(std::initializer_list<std::string_view> parts) {
    warn(parts);
    return FAILURE;
}
