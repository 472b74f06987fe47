#include "contents/basic_tokeniser.hpp"

#include <map>
#include <utility>
#include <variant>

#include "contents/basic_keywords.hpp"
#include "contents/basic_numbers.hpp"
#include "contents/disk_forms.hpp"
#include "contents/machine_text.hpp"

namespace {

// A listing's line is held as the disk's bytes for its characters, one
// byte each: a character's column is its byte's place plus one.
constexpr std::uint8_t LISTING_END = 0x1A;  // at a line's start: no line follows
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::uint8_t TAB = 0x09;
constexpr char32_t REPLACEMENT = 0xFFFD;  // U+FFFD
constexpr std::uint8_t SPACE = 0x20;
constexpr std::uint8_t LABEL_MARK = '*';  // the code of * before a label's name
// The stored form less the line's own bytes: link, number and END_OF_LINE.
constexpr std::size_t LONGEST_BODY = LONGEST_STORED_LINE - LINE_HEADER_SIZE - 1;
constexpr std::uint64_t MEMORY_END = 0x10000;  // the first address past memory

bool is_digit(std::uint8_t byte) {
    return byte >= '0' && byte <= '9';
}

bool is_letter(std::uint8_t byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

std::uint8_t upper(std::uint8_t byte) {
    return byte >= 'a' && byte <= 'z' ? static_cast<std::uint8_t>(byte - 'a' + 'A') : byte;
}

// A character as U+ and at least four hex digits.
std::string code_point_text(char32_t code_point) {
    constexpr std::string_view DIGITS = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), DIGITS[code_point & 0xF]);
        code_point >>= 4;
    } while (code_point != 0 || text.size() < 4);
    return "U+" + text;
}

// The keywords after which a number is a line number, and * a label, up to
// anything but a space, a comma or a minus: GOTO 10, ON N GOSUB 10,20,
// DELETE 10-20.
constexpr std::string_view LINE_NUMBER_KEYWORDS[] = {"GOTO",   "GOSUB",  "THEN", "ELSE", "RESTORE",
                                                     "RESUME", "RETURN", "RUN",  "LIST", "LLIST",
                                                     "DELETE", "RENUM",  "EDIT", "AUTO"};

bool takes_line_numbers(std::string_view word) {
    for (const std::string_view taking : LINE_NUMBER_KEYWORDS) {
        if (word == taking) return true;
    }
    return false;
}

// One line's statements, after its number and the space that follows it,
// into the bytes the machine stores for them.
class line_tokeniser {
  public:
    line_tokeniser(basic_dialect dialect, const keyword_finder& keywords)
        : dialect_(dialect), forms_(forms_of(dialect)), keywords_(keywords) {}

    // The bytes of line from from on, or why they are refused: reason and
    // the column.
    bool tokenise(std::string_view line, std::size_t from, std::string& out,
                  std::optional<std::pair<std::size_t, std::string>>& refusal) {
        bytes_ = line;
        out_ = &out;
        pos_ = from;
        line_numbers_ = false;
        in_name_ = false;
        bool at_start = true;
        while (pos_ < line.size()) {
            const std::size_t column = pos_ + 1;
            const std::uint8_t byte = at(pos_);
            std::optional<std::string> why = piece(at_start);
            if (byte != SPACE) at_start = false;
            if (!why && out.size() > LONGEST_BODY) {
                why = "the line's stored form passes " + std::to_string(LONGEST_STORED_LINE) +
                      " bytes";
            }
            if (why) {
                refusal = std::make_pair(column, std::move(*why));
                return false;
            }
        }
        return true;
    }

  private:
    std::uint8_t at(std::size_t pos) const {
        return pos < bytes_.size() ? static_cast<std::uint8_t>(bytes_[pos]) : 0;
    }

    // The piece at pos_ out, past it; why not, when it cannot be.
    std::optional<std::string> piece(bool at_start) {
        const std::uint8_t byte = at(pos_);
        if (byte == QUOTE) {
            line_numbers_ = in_name_ = false;
            literal_to(QUOTE, true);
            return std::nullopt;
        }
        if (byte == LABEL_MARK && (at_start || line_numbers_)) {
            label();
            return std::nullopt;
        }
        if (byte >= 0x80 || (byte < SPACE && byte != TAB)) {
            return "only a string, a remark or DATA holds this character";
        }
        if (is_digit(byte) && in_name_) {
            *out_ += static_cast<char>(byte);
            ++pos_;
            return std::nullopt;
        }
        if (is_digit(byte) && line_numbers_ && line_number()) return std::nullopt;
        if (is_digit(byte) || (byte == '.' && is_digit(at(pos_ + 1)))) {
            in_name_ = line_numbers_ = false;
            return number();
        }
        if (byte == '&' && (upper(at(pos_ + 1)) == 'H' || upper(at(pos_ + 1)) == 'O')) {
            switch (radix_number()) {
                case radix::taken:
                    return std::nullopt;
                case radix::too_large:
                    return "a number past the largest that the machine holds";
                case radix::no_digits:
                    break;
            }
        }
        if (const std::optional<keyword_match> match = keywords_.longest(rest())) {
            keyword(match->code, match->length);
            return std::nullopt;
        }
        *out_ += static_cast<char>(byte);
        ++pos_;
        in_name_ = is_letter(byte);
        if (byte != SPACE && byte != ',') line_numbers_ = false;
        return std::nullopt;
    }

    // The line's characters from pos_ on as bytes, for the keyword finder.
    std::string_view rest() const { return bytes_.substr(pos_); }

    void keyword(std::uint16_t code, std::size_t length) {
        pos_ += length;
        in_name_ = false;
        if (code == forms_.apostrophe) {
            // ' is stored as a colon, REM and its own code; the rest is remark.
            *out_ += static_cast<char>(COLON);
            *out_ += static_cast<char>(REMARK_CODE);
            *out_ += static_cast<char>(code);
            literal_to(END_OF_LINE, false);
            return;
        }
        if (code == forms_.else_code) *out_ += static_cast<char>(COLON);
        if (code >= FIRST_FUNCTION_CODE) *out_ += static_cast<char>(FUNCTION_PREFIX);
        *out_ += static_cast<char>(code & 0xFF);
        if (forms_.while_plus && code == WHILE_CODE_A) *out_ += static_cast<char>(PLUS_CODE);
        const std::string_view word = *::keyword(dialect_, code);
        if (code == REMARK_CODE) {
            literal_to(END_OF_LINE, false);
        } else if (code == DATA_CODE) {
            data();
        } else if (takes_line_numbers(word)) {
            line_numbers_ = true;
        } else if (word != "-") {
            line_numbers_ = false;
        }
    }

    // The characters as they are up to the line's end or stop, which is
    // taken too when included.
    void literal_to(std::uint8_t stop, bool included) {
        if (included) *out_ += static_cast<char>(at(pos_++));
        while (pos_ < bytes_.size()) {
            const std::uint8_t byte = at(pos_++);
            *out_ += static_cast<char>(byte);
            if (byte == stop) return;
        }
    }

    // DATA's literal: up to a colon outside quotes, which is code again.
    void data() {
        bool quoted = false;
        while (pos_ < bytes_.size()) {
            const std::uint8_t byte = at(pos_);
            if (byte == COLON && !quoted) return;
            if (byte == QUOTE) quoted = !quoted;
            *out_ += static_cast<char>(byte);
            ++pos_;
        }
    }

    // *NAME: the code of *, then the name as typed, never keywords.
    void label() {
        *out_ += static_cast<char>(keyword_code('*'));
        ++pos_;
        while (is_letter(at(pos_)) || is_digit(at(pos_)))
            *out_ += static_cast<char>(at(pos_++));
        in_name_ = false;
    }

    std::uint8_t keyword_code(char symbol) const {
        const char text[] = {symbol};
        return static_cast<std::uint8_t>(keywords_.longest({text, 1})->code);
    }

    // A line number after a keyword that takes one; false, nothing taken,
    // when the digits make more than a line number can be, or begin a
    // number of another form (a point, a scale, ! or # after them), which
    // the listing writes as such a number again: GOTO 9. lists as GOTO 9!.
    bool line_number() {
        std::uint32_t value = 0;
        std::size_t end = pos_;
        for (; is_digit(at(end)); ++end) {
            value = value * 10 + (at(end) - '0');
            if (value > 0xFFFF) return false;
        }
        const std::uint8_t after = at(end);
        if (after == '.' || after == '!' || after == '#' || scale_digits(end)) return false;
        *out_ += static_cast<char>(LINE_NUMBER_CODE);
        append_word(static_cast<std::uint16_t>(value));
        pos_ = end;
        return true;
    }

    void append_word(std::uint16_t value) {
        *out_ += static_cast<char>(value & 0xFF);
        *out_ += static_cast<char>(value >> 8);
    }

    // &H or &O and their digits: none taken when no digit follows, or when
    // they pass 0xFFFF.
    enum class radix { taken, no_digits, too_large };
    radix radix_number() {
        const bool hex = upper(at(pos_ + 1)) == 'H';
        const unsigned base = hex ? 16 : 8;
        std::uint32_t value = 0;
        std::size_t end = pos_ + 2;
        for (;; ++end) {
            const std::uint8_t byte = upper(at(end));
            unsigned digit = base;
            if (is_digit(byte)) digit = byte - '0';
            if (hex && byte >= 'A' && byte <= 'F') digit = byte - 'A' + 10;
            if (digit >= base) break;
            value = value * base + digit;
            if (value > 0xFFFF) value = 0x10000;
        }
        if (end == pos_ + 2) return radix::no_digits;
        if (value > 0xFFFF) return radix::too_large;
        *out_ += static_cast<char>(hex ? HEX_CODE : OCTAL_CODE);
        append_word(static_cast<std::uint16_t>(value));
        pos_ = end;
        in_name_ = line_numbers_ = false;
        return radix::taken;
    }

    // Where the digits of a scale start, when one starts at pos: E or D in
    // either case, a sign or none, then a digit.
    std::optional<std::size_t> scale_digits(std::size_t pos) const {
        const std::uint8_t letter = upper(at(pos));
        if (letter != 'E' && letter != 'D') return std::nullopt;
        std::size_t digits = pos + 1;
        if (at(digits) == '+' || at(digits) == '-') ++digits;
        if (!is_digit(at(digits))) return std::nullopt;
        return digits;
    }

    // A decimal number: an integer's form, single or double precision.
    std::optional<std::string> number();

    basic_dialect dialect_;
    dialect_forms forms_;
    const keyword_finder& keywords_;
    std::string* out_ = nullptr;
    std::size_t pos_ = 0;
    bool line_numbers_ = false;  // after a keyword that takes line numbers
    bool in_name_ = false;       // after a name's letters: a digit is the name's
    std::string_view bytes_;     // the line's characters as bytes
};

constexpr std::size_t MOST_SIGNIFICANT_DIGITS = 19;  // a u64 holds them
constexpr std::size_t SINGLE_DIGITS = 7;             // more make a double
constexpr std::uint32_t LARGEST_INTEGER = 32767;
constexpr int LARGEST_PLACES = 1000;  // far past what either form holds

std::optional<std::string> line_tokeniser::number() {
    std::uint64_t digits = 0;
    std::size_t significant = 0;
    int places = 0;
    bool point = false;
    for (;; ++pos_) {
        const std::uint8_t byte = at(pos_);
        if (byte == '.' && !point) {
            point = true;
            continue;
        }
        if (!is_digit(byte)) break;
        if (digits == 0 && byte == '0') {
            if (point) --places;
            continue;
        }
        if (significant == MOST_SIGNIFICANT_DIGITS) return "a number of more digits than 19";
        digits = digits * 10 + (byte - '0');
        ++significant;
        if (point) --places;
    }
    // E or D, a sign and digits: the scale; E or ! single, D or # double.
    char letter = 0;
    if (const std::optional<std::size_t> scale_at = scale_digits(pos_)) {
        letter = static_cast<char>(upper(at(pos_)));
        const bool negative = at(pos_ + 1) == '-';
        int scale = 0;
        for (pos_ = *scale_at; is_digit(at(pos_)); ++pos_)
            scale = scale < LARGEST_PLACES ? scale * 10 + (at(pos_) - '0') : scale;
        places += negative ? -scale : scale;
    }
    char mark = 0;
    if (at(pos_) == '!' || at(pos_) == '#') mark = static_cast<char>(at(pos_++));

    const bool is_double = letter == 'D' || mark == '#';
    const bool is_single = letter == 'E' || mark == '!';
    if (!is_double && !is_single && !point && letter == 0 && digits <= LARGEST_INTEGER) {
        if (digits <= DIGIT_CODE_LAST - DIGIT_CODE_FIRST - 1) {
            *out_ += static_cast<char>(DIGIT_CODE_FIRST + digits);
        } else if (digits <= 0xFF) {
            *out_ += static_cast<char>(BYTE_INTEGER_CODE);
            *out_ += static_cast<char>(digits);
        } else {
            *out_ += static_cast<char>(INTEGER_CODE);
            append_word(static_cast<std::uint16_t>(digits));
        }
        return std::nullopt;
    }
    const bool as_double = is_double || (!is_single && significant > SINGLE_DIGITS);
    const float_form& form = as_double ? DOUBLE_FORM : SINGLE_FORM;
    if (places > LARGEST_PLACES) places = LARGEST_PLACES;
    if (places < -LARGEST_PLACES) places = -LARGEST_PLACES;
    const std::optional<std::string> operand = float_operand(digits, places, form);
    if (!operand) return "a number past the largest that the machine holds";
    *out_ += static_cast<char>(as_double ? DOUBLE_CODE : SINGLE_CODE);
    *out_ += *operand;
    return std::nullopt;
}

// The listing's lines one at a time, as the disk's bytes with their columns.
class listing_lines {
  public:
    listing_lines(std::string_view listing, listing_text text) : listing_(listing), text_(text) {
        if (text_ == listing_text::utf8 && listing_.substr(0, 3) == BYTE_ORDER_MARK) pos_ = 3;
    }

    std::size_t line() const { return line_; }

    // The next line's characters; false at the listing's end. refusal is
    // set where a character has no byte on the disk.
    bool next(std::string& chars, std::optional<listing_refusal>& refusal) {
        if (pos_ >= listing_.size() || static_cast<std::uint8_t>(listing_[pos_]) == LISTING_END)
            return false;
        ++line_;
        std::size_t end = listing_.find('\n', pos_);
        const std::size_t next = end == std::string_view::npos ? listing_.size() : end + 1;
        if (end == std::string_view::npos) end = listing_.size();
        if (end > pos_ && listing_[end - 1] == '\r') --end;
        const std::string_view line = listing_.substr(pos_, end - pos_);
        pos_ = next;
        if (text_ == listing_text::bytes) {
            chars.assign(line);
            return true;
        }
        // Each character the disk has a byte for is that one byte.
        auto bytes = disk_characters(line);
        if (auto* at = std::get_if<unwritable_character>(&bytes)) {
            std::string reason = "no UTF-8 here";
            if (at->character) {
                reason = code_point_text(*at->character) + " has no byte on the disk";
                // What the listing of a program shows for a graphic character.
                if (*at->character == REPLACEMENT)
                    reason += ": a graphic character, which UTF-8 cannot hold";
            }
            refusal =
                listing_refusal{line_, static_cast<std::size_t>(at->column), std::move(reason)};
            return true;
        }
        chars = std::move(std::get<std::string>(bytes));
        return true;
    }

  private:
    std::string_view listing_;
    listing_text text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 0;
};

struct entered_line {
    std::size_t line;  // in the listing
    std::string bytes;
};

tokenised_program refused(std::size_t line, std::size_t column, std::string reason) {
    tokenised_program program;
    program.refusal = listing_refusal{line, column, std::move(reason)};
    return program;
}

// The lines in number order, each with its link from start, then the
// END_OF_PROGRAM link.
tokenised_program saved(const std::map<std::uint16_t, entered_line>& lines, std::uint16_t start) {
    tokenised_program program;
    std::uint64_t address = start;
    for (const auto& [number, line] : lines) {
        address += LINE_HEADER_SIZE + line.bytes.size() + 1;
        // The last line's link must leave room for the END_OF_PROGRAM link.
        if (address + LINK_SIZE > MEMORY_END)
            return refused(line.line, 1, "the program passes the top of memory");
        program.bytes += static_cast<char>(address & 0xFF);
        program.bytes += static_cast<char>(address >> 8);
        program.bytes += static_cast<char>(number & 0xFF);
        program.bytes += static_cast<char>(number >> 8);
        program.bytes += line.bytes;
        program.bytes += static_cast<char>(END_OF_LINE);
    }
    program.bytes.append(LINK_SIZE, static_cast<char>(END_OF_PROGRAM & 0xFF));
    return program;
}

}  // namespace

tokenised_program tokenise_listing(std::string_view listing, basic_dialect dialect,
                                   listing_text text) {
    const keyword_finder keywords(dialect);
    line_tokeniser tokeniser(dialect, keywords);
    listing_lines lines(listing, text);
    std::map<std::uint16_t, entered_line> entered;
    std::vector<repeated_line> repeated;
    std::string chars;
    std::optional<listing_refusal> refusal;
    while (lines.next(chars, refusal)) {
        if (refusal) return refused(refusal->line, refusal->column, refusal->reason);
        const std::size_t line = lines.line();
        const std::size_t zero = chars.find(static_cast<char>(END_OF_LINE));
        if (zero != std::string::npos)
            return refused(line, zero + 1, "a zero byte, which ends a line");
        std::size_t pos = 0;
        while (pos < chars.size() && chars[pos] == SPACE)
            ++pos;
        if (pos == chars.size()) continue;
        if (!is_digit(static_cast<std::uint8_t>(chars[pos])))
            return refused(line, pos + 1, "a line without a number");
        const std::size_t number_column = pos + 1;
        std::uint32_t number = 0;
        for (; pos < chars.size() && is_digit(static_cast<std::uint8_t>(chars[pos])); ++pos) {
            number = number * 10 + static_cast<std::uint32_t>(chars[pos] - '0');
            if (number > LAST_LINE_NUMBER) {
                return refused(line, number_column,
                               "a line number past " + std::to_string(LAST_LINE_NUMBER));
            }
        }
        if (pos < chars.size() && chars[pos] == SPACE) ++pos;
        entered_line tokenised{line, {}};
        std::optional<std::pair<std::size_t, std::string>> why;
        if (!tokeniser.tokenise(chars, pos, tokenised.bytes, why))
            return refused(line, why->first, why->second);
        const auto [place, added] =
            entered.insert_or_assign(static_cast<std::uint16_t>(number), std::move(tokenised));
        if (!added) repeated.push_back({line, place->first});
    }
    if (entered.empty()) return refused(lines.line() + 1, 1, "no numbered line");
    tokenised_program program =
        saved(entered, dialect == basic_dialect::a ? DIALECT_A_START : DIALECT_B_START);
    if (!program.refusal) program.repeated = std::move(repeated);
    return program;
}
