#include "cli/messages.hpp"

#include <cstdio>

void print(std::initializer_list<std::string_view> parts) {
    for (const std::string_view part : parts)
        std::fwrite(part.data(), 1, part.size(), stdout);
}

int fail(std::initializer_list<std::string_view> parts) {
    print(parts);
    print({"\n"});
    return FAILURE;
}
