#include "host/system_reason.hpp"

#include <cerrno>
#include <cstring>

system_reason last_reason() {
    return static_cast<system_reason>(errno);
}

system_reason inexact_argument_reason() {
    return static_cast<system_reason>(EILSEQ);
}

std::string reason_text(system_reason reason) {
    if (reason == NO_REASON) return {};
    // The messages' locale is never set: the words are the C locale's.
    return std::strerror(static_cast<int>(reason));
}
