/*
 * Implements Sprintf's formatter and a few string helpers. format walks the format string, parses
 * each directive's flags, width, precision and verb into a Directive, and hands the next Arg to
 * formatArg, which picks formatText, formatInteger, formatDouble or formatJSON by the argument's
 * kind; pad then applies the width. A malformed directive or a missing argument prints an inline
 * marker instead of failing. Quote decodes UTF-8 with utf8Length to decide what to escape, and
 * JSONText reuses formatJSON with a default Directive.
 */
#include "core/text.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace quorvex {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
size_t utf8Length(std::string_view s, size_t i, char32_t& rune) {
    // The lead byte gives the length and payload bits, and each continuation byte must be
    // 10xxxxxx. For C3 A9, n is 2 and r becomes (0x03 << 6) | 0x29 = 0xE9, at least min 0x80, so 2
    // returns. Overlong forms, values above U+10FFFF and surrogates give 0.
    auto b = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    char32_t r = 0;
    char32_t min = 0;
    if (b < 0x80) {
        rune = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        n = 2;
        r = b & 0x1F;
        min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3;
        r = b & 0x0F;
        min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4;
        r = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, so Quote escapes its lead byte alone.
    if (i + n > s.size()) {
        return 0;
    }
    for (size_t k = 1; k < n; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            return 0;
        }
        r = (r << 6) | (c & 0x3F);
    }
    if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) {
        return 0;
    }
    rune = r;
    return n;
}

// Zero-pads value to digits hex digits after prefix: prefix "\x", 7 and 2 give \x07.
void appendHex(std::string& out, const char* prefix, unsigned value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%0*x", prefix, digits, value);
    out += buf;
}

// Shortest round-trip form, in exponent notation only for very small or large
// magnitudes (1e+06, 1.5e-05), as people expect from a default number print.
std::string shortestDouble(double d) {
    // to_chars without a precision gives the shortest digits that round-trip. Exponents from -4 to
    // 20 are reprinted in fixed form, so 0.0001 gives "0.0001" but 0.00001 stays "1e-05".
    if (std::isnan(d)) {
        return "NaN";
    }
    if (std::isinf(d)) {
        return d > 0 ? "+Inf" : "-Inf";
    }
    char buf[64];
    auto sci = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string s(buf, sci.ptr);
    auto e = s.find('e');
    int exp = std::stoi(s.substr(e + 1));
    if (exp < -4 || exp >= 21) {
        return s;
    }
    auto fixed = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    return std::string(buf, fixed.ptr);
}

// width and precision of -1 mean not given.
struct Directive {
    bool minus = false;
    bool plus = false;
    bool space = false;
    bool zero = false;
    int width = -1;
    int precision = -1;
    char verb = 'v';
};

// A body as long as the width or longer is left as is. The zero flag fills after any sign and only
// for numeric verbs: width 6 on "-42" under %d gives "-" + "000" + "42".
void pad(std::string& out, const Directive& directive, std::string body) {
    auto len = static_cast<int>(body.size());
    if (directive.width <= len) {
        out += body;
        return;
    }
    auto fill = static_cast<size_t>(directive.width - len);
    if (directive.minus) {
        out += body;
        out.append(fill, ' ');
    } else if (directive.zero && directive.verb != 's' && directive.verb != 'q'
               && directive.verb != 'v') {
        size_t sign = (!body.empty() && (body[0] == '-' || body[0] == '+')) ? 1 : 0;
        out += body.substr(0, sign);
        out.append(fill, '0');
        out += body.substr(sign);
    } else {
        out.append(fill, ' ');
        out += body;
    }
}

// digits is a magnitude; a negative value gets '-', otherwise the plus flag wins over the space
// flag.
std::string signed_(const Directive& directive, std::string digits, bool negative) {
    if (negative) {
        return "-" + digits;
    }
    if (directive.plus) {
        return "+" + digits;
    }
    if (directive.space) {
        return " " + digits;
    }
    return digits;
}

std::string hexText(std::string_view s) {
    std::string out;
    for (char c : s) {
        appendHex(out, "", static_cast<unsigned char>(c), 2);
    }
    return out;
}

// Precision truncates bytes before quoting or hex, so it can cut inside a UTF-8 sequence, whose
// remaining bytes Quote then prints as \x escapes.
std::string formatText(const Directive& directive, std::string_view s) {
    if (directive.precision >= 0 && static_cast<size_t>(directive.precision) < s.size()) {
        s = s.substr(0, static_cast<size_t>(directive.precision));
    }
    switch (directive.verb) {
    case 'q':
        return Quote(s);
    case 'x':
        return hexText(s);
    default:
        return std::string(s);
    }
}

// Fixed notation for %f, or for any verb but %v given a precision, with 6 digits by default. The
// absolute value is printed and the sign re-added, so %.2f of -3.14159 gives "-3.14", and a NaN
// never gets '-'.
std::string formatDouble(const Directive& directive, double d) {
    if (directive.verb == 'f' || (directive.verb != 'v' && directive.precision >= 0)) {
        char buf[512];
        int prec = directive.precision >= 0 ? directive.precision : 6;
        std::snprintf(buf, sizeof buf, "%.*f", prec, std::fabs(d));
        return signed_(directive, buf, std::signbit(d) && !std::isnan(d));
    }
    std::string s = shortestDouble(std::fabs(d));
    return signed_(directive, s, std::signbit(d) && !std::isnan(d));
}

template <class I> std::string formatInteger(const Directive& directive, I v) {
    bool negative = false;
    std::uint64_t magnitude = 0;
    if constexpr (std::is_signed_v<I>) {
        negative = v < 0;
        // Negating in uint64 keeps the smallest int64 exact: its magnitude is 2^63. %x prints the
        // magnitude with the sign, so -255 gives "-ff".
        magnitude = negative ? (~static_cast<std::uint64_t>(v) + 1) : static_cast<std::uint64_t>(v);
    } else {
        magnitude = v;
    }
    switch (directive.verb) {
    case 'x': {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(magnitude));
        return signed_(directive, buf, negative);
    }
    case 'f':
        return formatDouble(directive, static_cast<double>(v));
    case 'q':
        return Quote(std::to_string(v));
    default:
        return signed_(directive, std::to_string(magnitude), negative);
    }
}

// nlohmann counts unsigned numbers as integers too, so the unsigned test must come first. Dumping
// with replace substitutes invalid UTF-8 instead of throwing.
std::string formatJSON(const Directive& directive, const Json& j) {
    if (j.is_string()) {
        return formatText(directive, j.get_ref<const std::string&>());
    }
    if (j.is_boolean()) {
        return j.get<bool>() ? "true" : "false";
    }
    if (j.is_number_unsigned()) {
        return formatInteger(directive, j.get<std::uint64_t>());
    }
    if (j.is_number_integer()) {
        return formatInteger(directive, j.get<std::int64_t>());
    }
    if (j.is_number_float()) {
        return formatDouble(directive, j.get<double>());
    }
    std::string dumped = j.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
    return directive.verb == 'q' ? Quote(dumped) : dumped;
}

std::string formatArg(const Directive& directive, const text_detail::Arg& arg) {
    return std::visit(
        [&](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string_view>) {
                return formatText(directive, v);
            } else if constexpr (std::is_same_v<T, bool>) {
                std::string b = v ? "true" : "false";
                return directive.verb == 'q' ? Quote(b) : b;
            } else if constexpr (std::is_same_v<T, double>) {
                return formatDouble(directive, v);
            } else if constexpr (std::is_same_v<T, const Json*>) {
                return formatJSON(directive, *v);
            } else {
                return formatInteger(directive, v);
            }
        },
        arg.value);
}

int readNumber(std::string_view f, size_t& i) {
    int n = 0;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
        n = n * 10 + (f[i] - '0');
        ++i;
    }
    return n;
}

} // namespace

std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        char32_t rune = 0;
        size_t n = utf8Length(text, i, rune);
        if (n == 0) {
            appendHex(out, "\\x", static_cast<unsigned char>(text[i]), 2);
            ++i;
            continue;
        }
        i += n;
        switch (rune) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\a':
            out += "\\a";
            continue;
        case '\b':
            out += "\\b";
            continue;
        case '\f':
            out += "\\f";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\v':
            out += "\\v";
            continue;
        default:
            break;
        }
        if (rune < 0x20 || rune == 0x7F) {
            appendHex(out, "\\x", static_cast<unsigned>(rune), 2);
        } else if (rune >= 0x80 && rune < 0xA0) {
            appendHex(out, "\\u", static_cast<unsigned>(rune), 4);
        } else {
            out.append(text.substr(i - n, n));
        }
    }
    out += '"';
    return out;
}

std::string JSONText(const Json& value) {
    if (value.is_null()) {
        return "";
    }
    return formatJSON(Directive{}, value);
}

namespace text_detail {

// Flags may repeat in any order and '#' is ignored. A width starts at 1 to 9 because a leading 0
// was taken as the zero flag: "%05d" with 42 gives "00042".
std::string format(std::string_view f, std::initializer_list<Arg> args) {
    std::string out;
    out.reserve(f.size() + 16 * args.size());
    auto next = args.begin();
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') {
            out += f[i];
            continue;
        }
        Directive directive;
        ++i;
        for (; i < f.size(); ++i) {
            char c = f[i];
            if (c == '-') {
                directive.minus = true;
            } else if (c == '+') {
                directive.plus = true;
            } else if (c == ' ') {
                directive.space = true;
            } else if (c == '0') {
                directive.zero = true;
            } else if (c != '#') {
                break;
            }
        }
        // Consumes the next argument even when it is not a signed integer; such an argument, or
        // none left, gives -1, which leaves the value unset.
        auto starArg = [&]() {
            if (next == args.end()) {
                return -1;
            }
            const auto* v = std::get_if<std::int64_t>(&(next++)->value);
            return v != nullptr ? static_cast<int>(*v) : -1;
        };
        if (i < f.size() && f[i] == '*') {
            directive.width = starArg();
            ++i;
        } else if (i < f.size() && f[i] >= '1' && f[i] <= '9') {
            directive.width = readNumber(f, i);
        }
        if (i < f.size() && f[i] == '.') {
            ++i;
            if (i < f.size() && f[i] == '*') {
                directive.precision = starArg();
                ++i;
            } else {
                // A '.' without digits gives precision 0, so "%.f" of 3.7 prints "4".
                directive.precision = readNumber(f, i);
            }
        }
        if (i >= f.size()) {
            out += "%!(NOVERB)";
            break;
        }
        directive.verb = f[i];
        if (directive.verb == '%') {
            out += '%';
            continue;
        }
        if (directive.verb == 'w') {
            // An error embedded with %w prints its text, as %v does.
            directive.verb = 'v';
        }
        // With no argument left, %d prints "%!d(MISSING)" and parsing goes on.
        if (next == args.end()) {
            out += "%!";
            out += directive.verb;
            out += "(MISSING)";
            continue;
        }
        pad(out, directive, formatArg(directive, *next++));
    }
    return out;
}

} // namespace text_detail

std::string ToLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) {
        return;
    }
    // The search resumes after the inserted text: replacing "a" with "aa" in "aa" finds 0, then 2,
    // giving "aaaa" without looping.
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::string Join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += sep;
        }
        out += items[i];
    }
    return out;
}

// The result views the caller's buffer, which must outlive it.
std::string_view TrimSpace(std::string_view text) {
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace quorvex
