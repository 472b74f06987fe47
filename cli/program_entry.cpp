#include "cli/program_entry.hpp"

#include <algorithm>

command_line read_command_line(int argc, const char* const argv[], const std::vector<bool>& exact,
                               std::initializer_list<option_flag> flags,
                               std::size_t most_operands) {
    command_line line;
    const auto decide = [&line](command_line::action what) {
        if (line.first == command_line::action::none) line.first = what;
    };
    bool taking_options = true;  // until "--"
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const auto flag =
            std::find_if(flags.begin(), flags.end(),
                         [argument](const option_flag& f) { return f.name == argument; });
        if (taking_options && argument == "--") {
            taking_options = false;
        } else if (taking_options && flag != flags.end()) {
            *flag->set = true;
        } else if (taking_options && argument == "--help") {
            decide(command_line::action::help);
        } else if (taking_options && argument == "--version") {
            decide(command_line::action::version);
        } else if (taking_options && argument.size() > 1 && argument[0] == '-') {
            decide(command_line::action::usage);
        } else if (line.operands.size() < most_operands) {
            line.operands.push_back(argv[i]);
            line.exact.push_back(exact.empty() || exact.at(static_cast<std::size_t>(i)));
        } else {
            decide(command_line::action::usage);
        }
    }
    if (line.operands.empty()) decide(command_line::action::usage);
    return line;
}

image_input::opening image_input::open(const char* path, bool exact) {
    if (!exact || !file_.open(path)) return opening::cannot_open;
    // Every message would be written into the image.
    if (standard_output_is(file_)) return opening::is_standard_output;
    cache_.emplace(file_, file_.size());
    stream_.rdbuf(&*cache_);
    return opening::opened;
}
