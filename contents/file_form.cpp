/*
 * Chooses a file's form by testing attribute bits, the tokenised one first, then converts the
 * bytes to match. When list_program gives nothing, the bytes stay as stored and are not tried as
 * text.
 */
#include "contents/file_form.hpp"

#include <optional>
#include <utility>

#include "contents/basic_listing.hpp"
#include "contents/text_file.hpp"

host_form form_for_host(std::uint8_t attribute, std::string bytes, std::string_view line_end) {
    if ((attribute & ATTRIBUTE_TOKENISED) != 0) {
        if (std::optional<basic_listing> listing = list_program(bytes, line_end)) {
            return {file_form::program, std::move(listing->text), listing->unknown_codes,
                    listing->unmapped_bytes};
        }
    } else if ((attribute & ATTRIBUTE_MACHINE_CODE) == 0 && is_text(bytes)) {
        converted_text converted = convert_text_file(bytes, line_end);
        return {file_form::text, std::move(converted.text), 0, converted.unmapped_bytes};
    }
    return {file_form::stored, std::move(bytes)};
}
