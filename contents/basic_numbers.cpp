#include "contents/basic_numbers.hpp"

#include <algorithm>
#include <array>

#include "contents/basic_lines.hpp"

namespace {

// A decimal integer of up to LIMBS nine-digit limbs, least significant first,
// for writing a binary floating-point number's exact value.
constexpr std::uint32_t LIMB_BASE = 1000000000;
constexpr std::size_t LIMB_DIGITS = 9;
// The longest value written: a 56-bit mantissa times 5^183, for the smallest
// exponent byte (1), is below 10^145.
constexpr std::size_t LIMBS = 17;
static_assert(LIMBS * LIMB_DIGITS >= 145, "room for every double's digits");
// Multiplying by a power of 2 or 5 goes in steps whose products a u64 holds.
constexpr unsigned TWO_STEP = 30;
constexpr unsigned FIVE_STEP = 13;
constexpr std::uint32_t FIVE_TO_FIVE_STEP = 1220703125;  // 5^13
// A limb times a step, plus a carry below the step, stays below 2^64.
static_assert((LIMB_BASE + 1ULL) * FIVE_TO_FIVE_STEP < UINT64_MAX &&
                  ((LIMB_BASE + 1ULL) << TWO_STEP) < UINT64_MAX,
              "a limb's product fits in 64 bits");

class decimal_integer {
  public:
    explicit decimal_integer(std::uint64_t value) {
        do {
            limbs_[used_++] = static_cast<std::uint32_t>(value % LIMB_BASE);
            value /= LIMB_BASE;
        } while (value != 0);
    }

    void multiply_by_power(unsigned base, unsigned power) {
        const unsigned step = base == 2 ? TWO_STEP : FIVE_STEP;
        const std::uint32_t full = base == 2 ? std::uint32_t{1} << TWO_STEP : FIVE_TO_FIVE_STEP;
        for (; power >= step; power -= step)
            multiply(full);
        std::uint32_t rest = 1;
        for (; power > 0; --power)
            rest *= base;
        multiply(rest);
    }

    // Up to count of the value's leading digits into out, and how many
    // digits the value has in all; gives how many it wrote.
    std::size_t leading_digits(char* out, std::size_t count, std::size_t& total) const {
        char top[LIMB_DIGITS];
        std::size_t top_size = 0;
        for (std::uint32_t value = limbs_[used_ - 1]; value != 0 || top_size == 0; value /= 10)
            top[top_size++] = static_cast<char>('0' + value % 10);
        total = top_size + (used_ - 1) * LIMB_DIGITS;
        std::size_t written = 0;
        while (top_size > 0 && written < count)
            out[written++] = top[--top_size];
        for (std::size_t i = used_ - 1; i-- > 0 && written < count;) {
            char limb[LIMB_DIGITS];
            std::uint32_t value = limbs_[i];
            for (std::size_t digit = LIMB_DIGITS; digit-- > 0; value /= 10)
                limb[digit] = static_cast<char>('0' + value % 10);
            for (std::size_t digit = 0; digit < LIMB_DIGITS && written < count; ++digit)
                out[written++] = limb[digit];
        }
        return written;
    }

  private:
    void multiply(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < used_; ++i) {
            const std::uint64_t product = std::uint64_t{limbs_[i]} * factor + carry;
            limbs_[i] = static_cast<std::uint32_t>(product % LIMB_BASE);
            carry = product / LIMB_BASE;
        }
        for (; carry != 0 && used_ < LIMBS; carry /= LIMB_BASE)
            limbs_[used_++] = static_cast<std::uint32_t>(carry % LIMB_BASE);
    }

    std::array<std::uint32_t, LIMBS> limbs_{};
    std::size_t used_ = 0;
};

// The digits[0, size) of a value rounded half up to at most count digits,
// its trailing zeros left out: gives how many are left. exponent moves on by
// one where the rounding carries out of them all.
std::size_t round_digits(char* digits, std::size_t size, std::size_t count, int& exponent) {
    if (size > count) {
        const bool up = digits[count] >= '5';
        size = count;
        std::size_t i = count;
        for (; up && i > 0; --i) {
            if (digits[i - 1] != '9') {
                ++digits[i - 1];
                break;
            }
            digits[i - 1] = '0';
        }
        if (up && i == 0) {
            // 99..9 carried out: 100..0, one place up.
            digits[0] = '1';
            ++exponent;
        }
    }
    while (size > 1 && digits[size - 1] == '0')
        --size;
    return size;
}

// The longest listing of a number: sign, the digits, a point, the exponent
// or the zeros before the digits, and the form's mark.
constexpr std::size_t MOST_DIGITS = 17;  // a double's 16 and the one that rounds them

}  // namespace

void append_float(std::string& out, std::string_view operand, const float_form& form) {
    const std::uint8_t exponent_byte = byte_at(operand, form.size - 1);
    if (exponent_byte == 0) {
        out += '0';
        out += form.whole;
        return;
    }
    std::uint64_t mantissa = 0;
    for (std::size_t i = form.size - 1; i-- > 0;)
        mantissa = mantissa << 8 | byte_at(operand, i);
    // The sign lies where the implicit 1 stands: the mantissa's top bit.
    const std::uint64_t top = std::uint64_t{1} << (form.mantissa_bits - 1);
    const bool negative = (mantissa & top) != 0;
    mantissa |= top;

    // The value is mantissa * 2^shift, exactly digits * 10^-decimals.
    const int shift = exponent_byte - EXPONENT_BIAS - static_cast<int>(form.mantissa_bits - 1);
    decimal_integer value(mantissa);
    int decimals = 0;
    if (shift >= 0) {
        value.multiply_by_power(2, static_cast<unsigned>(shift));
    } else {
        value.multiply_by_power(5, static_cast<unsigned>(-shift));
        decimals = -shift;
    }
    // Rounding half up needs the digit after the last one kept, none further.
    char digits[MOST_DIGITS + 1];
    std::size_t total = 0;
    const std::size_t written = value.leading_digits(digits, form.digits + 1, total);
    // value = 0.digits * 10^point
    int point = static_cast<int>(total) - decimals;
    const int count = static_cast<int>(round_digits(digits, written, form.digits, point));
    const std::string_view kept(digits, static_cast<std::size_t>(count));

    if (negative) out += '-';
    const int places = static_cast<int>(form.digits);
    if (point > 0 && point <= places) {
        if (point >= count) {
            out += kept;
            out.append(static_cast<std::size_t>(point - count), '0');
            out += form.whole;
        } else {
            out += kept.substr(0, static_cast<std::size_t>(point));
            out += '.';
            out += kept.substr(static_cast<std::size_t>(point));
            out += form.fraction;
        }
        return;
    }
    if (point <= 0 && count - point <= places) {
        out += '.';
        out.append(static_cast<std::size_t>(-point), '0');
        out += kept;
        out += form.fraction;
        return;
    }
    out += kept[0];
    if (count > 1) {
        out += '.';
        out += kept.substr(1);
    }
    const int scale = point - 1;
    out += form.exponent_letter;
    out += scale < 0 ? '-' : '+';
    const unsigned magnitude = static_cast<unsigned>(scale < 0 ? -scale : scale);
    std::size_t size = 1;
    for (unsigned rest = magnitude; rest >= 10; rest /= 10)
        ++size;
    if (size < MIN_EXPONENT_DIGITS) out.append(MIN_EXPONENT_DIGITS - size, '0');
    append_decimal(out, magnitude);
}

void append_decimal(std::string& out, unsigned value) {
    char text[10];
    std::size_t size = 0;
    do {
        text[size++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (size > 0)
        out += text[--size];
}

std::string float_text(std::string_view operand, const float_form& form) {
    std::string text;
    append_float(text, operand, form);
    return text;
}

namespace {

constexpr unsigned OCTAL_DIGIT_BITS = 3;
constexpr unsigned HEX_DIGIT_BITS = 4;

// value in base 2^digit_bits, without leading zeros, upper-case digits.
std::string power_of_two_text(std::uint16_t value, unsigned digit_bits) {
    constexpr std::string_view DIGITS = "0123456789ABCDEF";
    std::string text;
    do {
        text += DIGITS[value & ((1U << digit_bits) - 1)];
        value = static_cast<std::uint16_t>(value >> digit_bits);
    } while (value != 0);
    std::reverse(text.begin(), text.end());
    return text;
}

}  // namespace

std::string octal_text(std::uint16_t value) {
    return power_of_two_text(value, OCTAL_DIGIT_BITS);
}

std::string hex_text(std::uint16_t value) {
    return power_of_two_text(value, HEX_DIGIT_BITS);
}

std::string code_digits(std::uint8_t byte) {
    std::string text = power_of_two_text(byte, HEX_DIGIT_BITS);
    if (text.size() < 2) text.insert(text.begin(), '0');
    return text;
}

namespace {

// A binary value mantissa * 2^exponent, its mantissa of exactly a form's
// bits (its top bit set), or zero.
struct binary_value {
    std::uint64_t mantissa;
    int exponent;
};

unsigned bit_length(std::uint64_t value) {
    unsigned bits = 0;
    for (; value != 0; value >>= 1)
        ++bits;
    return bits;
}

// value with its mantissa rounded half up, or shifted up exactly, to bits.
binary_value normalised(binary_value value, unsigned bits) {
    if (value.mantissa == 0) return value;
    const unsigned length = bit_length(value.mantissa);
    if (length > bits) {
        const unsigned drop = length - bits;
        const bool up = ((value.mantissa >> (drop - 1)) & 1) != 0;
        value.mantissa >>= drop;
        value.exponent += static_cast<int>(drop);
        if (up && ++value.mantissa >> bits != 0) {
            value.mantissa >>= 1;
            ++value.exponent;
        }
    } else {
        value.mantissa <<= bits - length;
        value.exponent -= static_cast<int>(bits - length);
    }
    return value;
}

// Room below the top of a u64 for a mantissa times 10, and for the bits that
// a division by 10 shifts in first, so that the quotient keeps one bit more
// than the mantissa: the bit that rounds it.
constexpr unsigned DIVISION_SHIFT = 5;
static_assert(DOUBLE_FORM.mantissa_bits + DIVISION_SHIFT < 64, "a shifted mantissa fits a u64");
constexpr int LARGEST_EXPONENT_BYTE = 0xFF;

}  // namespace

std::optional<std::string> float_operand(std::uint64_t digits, int places, const float_form& form) {
    const unsigned bits = form.mantissa_bits;
    // The exponent byte of a value: 1.m * 2^(byte - EXPONENT_BIAS).
    const auto exponent_byte = [bits](const binary_value& v) {
        return v.exponent + static_cast<int>(bits) - 1 + EXPONENT_BIAS;
    };
    binary_value value = normalised({digits, 0}, bits);
    for (; value.mantissa != 0 && places != 0; places += places > 0 ? -1 : 1) {
        if (places > 0) {
            value = normalised({value.mantissa * 10, value.exponent}, bits);
            if (exponent_byte(value) > LARGEST_EXPONENT_BYTE) return std::nullopt;
        } else {
            value = normalised({(value.mantissa << DIVISION_SHIFT) / 10,
                                value.exponent - static_cast<int>(DIVISION_SHIFT)},
                               bits);
            if (exponent_byte(value) < 1) value.mantissa = 0;
        }
    }
    if (value.mantissa != 0 && exponent_byte(value) > LARGEST_EXPONENT_BYTE) return std::nullopt;
    std::string operand(form.size, '\0');
    if (value.mantissa == 0) return operand;
    // The top bit is the implicit 1, whose place holds the sign: 0, positive.
    const std::uint64_t fraction = value.mantissa & ~(std::uint64_t{1} << (bits - 1));
    for (std::size_t i = 0; i + 1 < form.size; ++i)
        operand[i] = static_cast<char>(fraction >> (8 * i) & 0xFF);
    operand[form.size - 1] = static_cast<char>(exponent_byte(value));
    return operand;
}
