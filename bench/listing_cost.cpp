// What listing a tokenised BASIC program costs beside copying its bytes into
// a std::string, for programs of 5, 20 and 60 KB built in code, and what
// converting a 400 KB text file costs beside copying it. Each pair is timed
// in alternating rounds, each of many runs; the figures are the medians of
// the rounds, per run.
//
//   listing_cost [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "contents/basic_listing.hpp"
#include "contents/text_file.hpp"
#include "tests/support/program_builder.hpp"

namespace {

using test_support::program_builder;

// A program of at least size bytes, of the pieces a real one holds: keywords,
// names, strings with katakana, every number form, line numbers, remarks.
std::string program_of(std::size_t size) {
    using namespace test_support;
    const program_builder forms(basic_dialect::a);
    program_builder program(basic_dialect::a);
    std::size_t bytes = 2;
    for (std::uint16_t number = 10; bytes < size;
         number = static_cast<std::uint16_t>(number + 10)) {
        const std::vector<program_piece> pieces = {code(0x91, "PRINT"),
                                                   string_literal("\xBC\xDD\xB8\xDE score", ""),
                                                   typed(";A(I)"),
                                                   code(0xF5, "*"),
                                                   single_precision(1234.56, ""),
                                                   code(0xF3, "+"),
                                                   double_precision(0.1, ""),
                                                   typed(":X="),
                                                   hex(0x8FFF),
                                                   code(0xF8, "AND"),
                                                   integer(300),
                                                   typed(":"),
                                                   code(0x8B, "IF"),
                                                   typed(" X"),
                                                   code(0xF2, "<"),
                                                   digit(10),
                                                   code(0xDD, "THEN"),
                                                   line_number(number),
                                                   forms.else_keyword(),
                                                   code(0x8D, "GOSUB"),
                                                   line_number(10),
                                                   forms.apostrophe(" next \xB1\xB2", "")};
        std::size_t line = 5;
        for (const program_piece& piece : pieces)
            line += piece.bytes.size();
        program.line(number, pieces);
        bytes += line;
    }
    return program.bytes();
}

// Text of at least size bytes: lines of ASCII and katakana with CR LF ends.
std::string text_of(std::size_t size) {
    std::string text;
    while (text.size() < size)
        text += "\tLD\tA,(IX+12)\t; \xB6\xC5 \xE0 note\r\n";
    return text + '\x1A';
}

using clock_type = std::chrono::steady_clock;

// Seconds that runs of work take, its results added to sink so that none
// is left out.
double seconds(const std::function<std::size_t()>& work, int runs, std::size_t& sink) {
    const clock_type::time_point start = clock_type::now();
    for (int run = 0; run < runs; ++run)
        sink += work();
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

double median(std::vector<double> times) {
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

void compare(const char* what, const std::string& bytes, int runs, int rounds,
             const std::function<std::size_t(const std::string&)>& work) {
    std::size_t sink = 0;
    const auto job = [&] { return work(bytes); };
    // The bytes into a std::string at once, and one at a time: the least
    // that any pass writing each byte out costs.
    const auto copy = [&] {
        const std::string copied(bytes);
        return copied.size();
    };
    const auto byte_copy = [&] {
        std::string copied;
        copied.reserve(bytes.size());
        for (const char byte : bytes)
            copied.push_back(byte);
        return copied.size();
    };
    // Alternating rounds: each sees the same state of the machine.
    std::vector<double> job_times;
    std::vector<double> copy_times;
    std::vector<double> byte_copy_times;
    for (int round = 0; round < rounds; ++round) {
        job_times.push_back(seconds(job, runs, sink));
        copy_times.push_back(seconds(copy, runs, sink));
        byte_copy_times.push_back(seconds(byte_copy, runs, sink));
    }
    const double job_time = median(job_times) / runs;
    const double copy_time = median(copy_times) / runs;
    const double byte_copy_time = median(byte_copy_times) / runs;
    std::printf(
        "%-18s %6zu bytes %9.2f us %6.2f ns/byte | copy %7.3f us, ratio %5.0f | "
        "byte by byte %7.2f us, ratio %5.1f%s\n",
        what, bytes.size(), job_time * 1e6, job_time * 1e9 / static_cast<double>(bytes.size()),
        copy_time * 1e6, job_time / copy_time, byte_copy_time * 1e6, job_time / byte_copy_time,
        sink == 0 ? " (nothing written)" : "");
}

}  // namespace

int main(int argc, char* argv[]) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const auto list = [](const std::string& bytes) {
        const std::optional<basic_listing> listing = list_program(bytes, "\n");
        return listing ? listing->text.size() : 0;
    };
    const auto convert = [](const std::string& bytes) {
        return convert_text_file(bytes, "\n").text.size();
    };
    for (const std::size_t size : {5 * 1024, 20 * 1024, 60 * 1024}) {
        const std::string program = program_of(size);
        if (!list_program(program, "\n")) {
            std::fputs("the program built is no program\n", stderr);
            return 1;
        }
        compare("list_program", program, static_cast<int>(4'000'000 / size), rounds, list);
    }
    compare("convert_text_file", text_of(400 * 1024), 20, rounds, convert);
    return 0;
}
