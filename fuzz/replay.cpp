// Runs fuzz inputs through the fuzz target once each, without libFuzzer:
//   fuzz_replay FILE_OR_FOLDER...
// so that the seeds guard the code in every test run, on any compiler. A
// finding aborts, as it does under the fuzzer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char* argv[]) {
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (std::filesystem::is_directory(argv[i])) {
            for (const auto& item : std::filesystem::directory_iterator(argv[i]))
                inputs.push_back(item.path());
        } else {
            inputs.push_back(argv[i]);
        }
    }
    if (inputs.empty()) {
        std::fputs("fuzz_replay: no inputs\n", stderr);
        return 1;
    }
    for (const auto& path : inputs) {
        std::ifstream file(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), {}};
        if (!file.eof() && !file) {
            std::fprintf(stderr, "fuzz_replay: cannot read %s\n", path.string().c_str());
            return 1;
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        std::printf("%s: checked\n", path.filename().string().c_str());
    }
    return 0;
}
