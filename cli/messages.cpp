#include "cli/messages.hpp"

#include <cstdio>

namespace {

void write(std::FILE* stream, std::initializer_list<std::string_view> parts) {
    for (const std::string_view part : parts)
        std::fwrite(part.data(), 1, part.size(), stream);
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

int fail_on_error_stream(std::initializer_list<std::string_view> parts) {
    warn(parts);
    return FAILURE;
}
