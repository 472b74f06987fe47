#include "cli/program_entry.hpp"

#include <algorithm>

#include "cli/messages.hpp"
#include "cli/name_text.hpp"

command_line read_command_line(int argc, const char* const argv[], const std::vector<bool>& exact,
                               std::initializer_list<option_flag> flags, std::size_t most_operands,
                               std::initializer_list<option_value> values) {
    command_line line;
    bool taking_options = true;  // until "--"
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const auto flag =
            std::find_if(flags.begin(), flags.end(),
                         [argument](const option_flag& f) { return f.name == argument; });
        const auto value =
            std::find_if(values.begin(), values.end(),
                         [argument](const option_value& v) { return v.name == argument; });
        if (taking_options && argument == "--") {
            taking_options = false;
        } else if (taking_options && value != values.end()) {
            // An option without its value makes the line a usage error.
            if (i + 1 >= argc || !(exact.empty() || exact.at(static_cast<std::size_t>(i) + 1))) {
                line.decide(command_line::action::usage);
            } else {
                *value->value = argv[++i];
            }
        } else if (taking_options && flag != flags.end()) {
            *flag->set = true;
        } else if (taking_options && argument == "--help") {
            line.decide(command_line::action::help);
        } else if (taking_options && argument == "--version") {
            line.decide(command_line::action::version);
        } else if (taking_options && argument.size() > 1 && argument[0] == '-') {
            line.decide(command_line::action::usage);
        } else if (line.operands.size() < most_operands) {
            line.operands.push_back(argv[i]);
            line.exact.push_back(exact.empty() || exact.at(static_cast<std::size_t>(i)));
        } else {
            line.decide(command_line::action::usage);
        }
    }
    if (line.operands.empty()) line.decide(command_line::action::usage);
    return line;
}

image_input::opening image_input::open(const char* path, bool exact, const image_input* like) {
    exact_ = exact;
    if (!exact || !file_.open(path)) return opening::cannot_open;
    // Its identity found now, once, with what another image found of the
    // storage below a file system that both may lie on.
    file_.identity(like && like->opened() ? &like->file().identity() : nullptr);
    is_output_ = standard_stream_is(standard_stream::output, file_);
    is_error_ = standard_stream_is(standard_stream::error, file_);
    cache_.emplace(file_, file_.size());
    stream_.rdbuf(&*cache_);
    return opening::opened;
}

std::string image_input::read_failure() const {
    return changed() ? std::string(IMAGE_CHANGED) : reason_part(failure());
}

run_images open_images(const command_line& line, bool named) {
    run_images images;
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
        if ((output || error) && found.clear())
            found.prefix = named ? shown_path(line.operands[i]) + ": " : "";
        found.output_is_image = found.output_is_image || output;
        found.error_is_image = found.error_is_image || error;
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
