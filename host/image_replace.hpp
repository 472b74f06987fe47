#pragma once

// Writing an image whole or not at all. A new image, or the new bytes of
// one, go first to a file of their own in the image's folder, made new
// under a name no other run has (.NAME.XXXXXXXX.new, eight random hex
// digits), written, synced and only then put in the image's place: a run
// that is killed, or that fails, leaves the image as it was and at most
// that file, which no later run takes for its own. The runs of the programs
// on one image keep apart: on Linux and other POSIX systems by a lock on
// the image (flock), on Windows by a mutex named after its full path.
// One source per system is chosen by the build.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// What became of a write.
enum class write_outcome {
    written,
    refused,          // the change gave nothing: the image is as it was
    exists,           // a new image's path is taken already
    cannot_open,      // the image cannot be opened (reason says why)
    is_link,          // the image's path is a symbolic link (or a junction)
    not_regular,      // the image is a folder, a device, a pipe
    read_only,        // the image's mode (its attributes) lets no one write it
    output_is_image,  // standard output is the image, or may be
    error_is_image,   // standard error is the image, or may be
    cannot_read,      // reason says why
    too_large,        // more than MOST_IMAGE_SIZE bytes: no image of a disk these programs write
    cannot_write,     // the new bytes could not be put in place (reason says why)
};

struct write_result {
    write_outcome outcome = write_outcome::written;
    std::string reason;  // the system's, for cannot_open, cannot_read and cannot_write
};

// The most bytes an image to be replaced may have: a disk of these
// programs' is at most about 1 MiB, and the image is held in memory whole.
inline constexpr std::uint64_t MOST_IMAGE_SIZE = std::uint64_t{64} << 20;

// The suffix of the files that hold a new image until it is in place.
inline constexpr std::string_view NEW_IMAGE_SUFFIX = ".new";

// Makes path a new image of bytes, never over any file (nor link) that is
// there: exists then, and nothing there is touched.
write_result create_image(const char* path, std::string_view bytes);

// The new bytes of the image whose bytes are given, or none to leave it.
using image_change = std::function<std::optional<std::string>(std::string bytes)>;

// Replaces the regular file at path by what change makes of its bytes,
// change run while no other run of the programs writes the image. The new
// file takes the image's mode. When the image is replaced meanwhile by
// another run, the run starts again on its new bytes.
write_result replace_image(const char* path, const image_change& change);
