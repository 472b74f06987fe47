/*
 * Gives a test a folder of its own and reads and writes whole files as bytes. A folder that cannot
 * be made, or a file that cannot be read or written in full, throws.
 */
#include "tests/support/temp_folder.hpp"

#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace test_support {

temp_folder::temp_folder() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate =
            std::filesystem::temp_directory_path() / ("fdpluck-test-" + std::to_string(random()));
        // False means that the name is already there, so a folder made by someone else is not
        // taken over and a new name is tried. Other errors throw from here.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

temp_folder::~temp_folder() {
    // With an error code remove_all does not throw for a file it cannot remove; an exception
    // leaving a destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
    // In one read of the size the file has: a character at a time through
    // the stream's buffer costs the suite more than the programs it runs.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    // The file was opened at its end, so the position is its size.
    const std::streamoff size = in.tellg();
    if (size < 0) throw std::runtime_error("cannot size " + path.string());
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    in.read(bytes.data(), size);
    if (in.gcount() != size) throw std::runtime_error("cannot read all of " + path.string());
    return bytes;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing writes out what is still buffered, so the check after it sees a late failure too.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace test_support
