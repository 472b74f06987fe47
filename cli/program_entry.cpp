/*
 * Reads the arguments into a command_line, then opens the operands as images and finds out whether
 * a standard stream is one of them. read_command_line keeps operands and exact in step, and
 * open_images relies on that to pair each path with its flag. An image is released once it has
 * been checked, so a caller must reacquire it before reading. What was found about the streams
 * gathers in standard_streams, which say_standard_streams reports.
 */
#include "cli/program_entry.hpp"

#include <algorithm>

#include "cli/messages.hpp"
#include "cli/name_text.hpp"

command_line read_command_line(int argc, const char* const argv[], const std::vector<bool>& exact,
                               const command_shape& shape) {
    const auto given_exactly = [&exact](std::size_t i) { return exact.empty() || exact.at(i); };
    std::vector<std::string_view> arguments(argv, argv + argc);
    const std::vector<argument_place> places = argument_places(shape, arguments);
    command_line line;
    // Starts after the program's name. With argc 0 the loop does not run, and the missing operand
    // makes it a usage error.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        switch (places[i].role) {
            case argument_role::program:
            case argument_role::option_value:  // read with its option
                break;
            case argument_role::option:
                if (argument == "--") break;
                if (command_shape_detail::listed(argument, shape.valued)) {
                    // An option without its value makes the line a usage error.
                    const bool has_value = i + 1 < arguments.size() &&
                                           places[i + 1].role == argument_role::option_value;
                    // A value that the system did not give exactly is refused like a missing one,
                    // for it may not be what was typed.
                    if (has_value && given_exactly(i + 1)) {
                        line.values_given.emplace_back(argument, argv[i + 1]);
                    } else {
                        line.decide(command_line::action::usage);
                    }
                } else if (command_shape_detail::listed(argument, shape.flags)) {
                    line.flags_given.push_back(argument);
                } else if (argument == "--help") {
                    line.decide(command_line::action::help);
                } else if (argument == "--version") {
                    line.decide(command_line::action::version);
                } else {
                    line.decide(command_line::action::usage);
                }
                break;
            case argument_role::operand:
                if (line.operands.size() < shape.most_operands) {
                    line.operands.push_back(argv[i]);
                    line.exact.push_back(given_exactly(i));
                } else {
                    line.decide(command_line::action::usage);
                }
                break;
        }
    }
    // Comes last because decide keeps the first action: `--help` with no operand still asks for
    // help.
    if (line.operands.empty()) line.decide(command_line::action::usage);
    return line;
}

bool command_line::flag(std::string_view name) const {
    return std::find(flags_given.begin(), flags_given.end(), name) != flags_given.end();
}

const char* command_line::value(std::string_view name) const {
    const char* found = nullptr;
    for (const auto& [option, value] : values_given) {
        // No early exit, so a later value replaces an earlier one.
        if (option == name) found = value;
    }
    return found;
}

image_input::opening image_input::open(const char* path, bool exact, const image_input* like) {
    exact_ = exact;
    // A path not given exactly is never tried, as it could name another file; failure() then gives
    // the reason from exact_.
    if (!exact || !file_.open(path)) return opening::cannot_open;
    // Its identity found now, once, with what another image found of the
    // storage below a file system that both may lie on.
    file_.identity(like && like->opened() ? &like->file().identity() : nullptr);
    is_output_ = standard_stream_is(standard_stream::output, file_);
    is_error_ = standard_stream_is(standard_stream::error, file_);
    // The cache must exist before the stream takes its address, and its presence is what opened()
    // reports.
    cache_.emplace(file_, file_.size());
    // The stream was made over a null buffer and so starts in a failed state; rdbuf clears that
    // state too.
    stream_.rdbuf(&*cache_);
    return opening::opened;
}

std::string image_input::read_failure() const {
    // A change of the file is asked about first, since it explains the failure better than the
    // system's reason.
    return changed() ? std::string(IMAGE_CHANGED) : reason_part(failure());
}

run_images open_images(const command_line& line, bool named) {
    run_images images;
    // Sized once, before the loop, so previous stays valid and inputs[i] belongs to operands[i]
    // even where opening fails.
    images.inputs.resize(line.operands.size());
    const image_input* previous = nullptr;
    for (std::size_t i = 0; i < line.operands.size(); ++i) {
        image_input& image = images.inputs[i];
        if (image.open(line.operands[i], line.exact[i], previous) != image_input::opening::opened)
            continue;
        previous = &image;
        standard_streams& found = images.streams;
        const bool output = image.is_standard_output();
        const bool error = image.is_standard_error();
        // Must run before the two flags are updated: clear() is true only until the first match,
        // which is how the prefix stays that of the first image.
        if ((output || error) && found.clear())
            found.prefix = named ? shown_path(line.operands[i]) + ": " : "";
        found.output_is_image = found.output_is_image || output;
        found.error_is_image = found.error_is_image || error;
        // Closes the file but leaves the cache in place, so opened() stays true and reacquire can
        // open it again.
        image.release();
    }
    return images;
}

void say_standard_streams(const standard_streams& found) {
    // Where both are images, nothing can be said anywhere.
    if (found.output_is_image && !found.error_is_image) {
        warn({found.prefix, STANDARD_OUTPUT_IS_IMAGE});
    } else if (found.error_is_image && !found.output_is_image) {
        print({found.prefix, STANDARD_ERROR_IS_IMAGE, "\n"});
    }
}
