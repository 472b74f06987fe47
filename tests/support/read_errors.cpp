// A library preloaded into a program under test (LD_PRELOAD) whose reads of
// a file at a position fail with EIO from FDPLUCK_READ_ERROR_FROM on, up to
// FDPLUCK_READ_ERROR_TO when it is set, as a disk's bad blocks do, where no
// device-mapper error target can be had: a read that touches those bytes
// fails. Or whose first read past FDPLUCK_CUT_SHORT_AT cuts the file short
// there before it reads, as another program that truncates the image while
// it is read does. It stands in for pread and pread64: the programs read
// images by them, and nothing else. And with FDPLUCK_SYNC_FAILS set, every
// fsync fails with EIO, as a disk's that cannot keep what was written.

#include <dlfcn.h>
#include <errno.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using pread_function = ssize_t (*)(int, void*, size_t, off_t);

// The first byte whose read fails, and the first after them that reads;
// none set, every read is the system's.
bool fails(std::uint64_t position, size_t size) {
    const char* from = std::getenv("FDPLUCK_READ_ERROR_FROM");
    if (from == nullptr || *from == '\0') return false;
    const char* to = std::getenv("FDPLUCK_READ_ERROR_TO");
    if (to != nullptr && *to != '\0' && position >= std::strtoull(to, nullptr, 10)) return false;
    return position + size > std::strtoull(from, nullptr, 10);
}

// Cuts the file short where FDPLUCK_CUT_SHORT_AT says, when the read
// reaches past it: through its open file's name in /proc, whatever its path.
void cut_short(int file, std::uint64_t position, size_t size) {
    const char* at = std::getenv("FDPLUCK_CUT_SHORT_AT");
    if (at == nullptr || *at == '\0') return;
    const std::uint64_t end = std::strtoull(at, nullptr, 10);
    if (position + size <= end) return;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", file);
    if (truncate(path, static_cast<off_t>(end)) != 0) std::abort();
}

ssize_t read_at(const char* name, int file, void* data, size_t size, off_t position) {
    cut_short(file, static_cast<std::uint64_t>(position), size);
    if (fails(static_cast<std::uint64_t>(position), size)) {
        errno = EIO;
        return -1;
    }
    const auto system = reinterpret_cast<pread_function>(dlsym(RTLD_NEXT, name));
    return system(file, data, size, position);
}

}  // namespace

extern "C" ssize_t pread(int file, void* data, size_t size, off_t position) {
    return read_at("pread", file, data, size, position);
}

extern "C" ssize_t pread64(int file, void* data, size_t size, off_t position) {
    return read_at("pread64", file, data, size, position);
}

extern "C" int fsync(int file) {
    const char* fails = std::getenv("FDPLUCK_SYNC_FAILS");
    if (fails != nullptr && *fails != '\0') {
        errno = EIO;
        return -1;
    }
    using fsync_function = int (*)(int);
    return reinterpret_cast<fsync_function>(dlsym(RTLD_NEXT, "fsync"))(file);
}
