#include "cli/run_extract.hpp"

#include <array>
#include <fstream>
#include <istream>
#include <string_view>

#include "cli/host_file.hpp"
#include "cli/messages.hpp"
#include "fs/disk_files.hpp"
#include "image/d88_image.hpp"

namespace {

constexpr std::size_t OUTPUT_BUFFER_SIZE = 64 * 1024;  // bytes per write system call

}  // namespace

int run_extract(int argc, const char* const argv[]) {
    if (argc < 3) return fail({"usage: fdpluck filename input.d88"});
    const char* const file_name = argv[1];
    const char* const image_path = argv[2];

    image_file_buffer image_file;
    if (!image_file.open(image_path)) return fail({"cannot open ", image_path});
    std::istream image(&image_file);

    const directory_name name = make_directory_name(file_name);
    const std::string_view shown_name(name.data(), name.size());

    const auto directory_track = find_directory_track(image);
    if (!directory_track) return fail({"illegal d88 format"});

    const auto start_cluster = find_start_cluster(image, *directory_track, name);
    if (!start_cluster) return fail({shown_name, " not found"});

    // Opening the image itself for writing would empty it before it is read.
    if (image_file.is_same_file(file_name)) return fail({"cannot open ", file_name});
    std::array<char, OUTPUT_BUFFER_SIZE> output_buffer;
    std::ofstream output;
    output.rdbuf()->pubsetbuf(output_buffer.data(), output_buffer.size());
    output.open(file_name, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!output) return fail({"cannot open ", file_name});

    const allocation_table table = read_allocation_table(image, *directory_track);
    const chain_end end = copy_cluster_chain(image, table, *start_cluster, output);

    output.close();
    if (!output) return fail({"cannot write ", file_name});
    if (end == chain_end::looping) return fail({shown_name, " has a looping cluster chain"});
    return 0;
}
