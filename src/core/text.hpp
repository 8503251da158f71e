// printf-style message formatting with the verbs our messages use (%s %d %v %q %w %t
// %f %x %%) over texts, numbers, booleans, errors and JSON values, plus Quote().
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace quorvex {

// Double-quoted with backslash escapes: \" \\ \a \b \f \n \r \t \v, other control
// bytes as \xNN, invalid UTF-8 bytes as \xNN; printable characters stay as they are.
std::string Quote(std::string_view text);

// ASCII lower case; the configuration's user-keyed mappings fold keys and look-ups with it.
std::string ToLower(std::string_view text);

// The items with sep between each two.
std::string Join(const std::vector<std::string>& items, std::string_view sep);

// text without ASCII white space at both ends.
std::string_view TrimSpace(std::string_view text);

// Replaces every occurrence of from in text with to, left to right; what to brings in is
// not searched again. An empty from changes nothing.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to);

namespace text_detail {

// One formatted argument, reduced to the few kinds the verbs distinguish.
struct Arg {
    std::variant<std::string_view, std::int64_t, std::uint64_t, bool, double, const Json*> value;
};

template <class T> Arg makeArg(const T& v) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, bool>) {
        return Arg{v};
    } else if constexpr (std::is_same_v<D, Error>) {
        return Arg{std::string_view(v.text())};
    } else if constexpr (std::is_same_v<D, Json>) {
        return Arg{&v};
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return Arg{std::string_view(v)};
    } else if constexpr (std::is_same_v<D, char>) {
        return Arg{static_cast<std::int64_t>(v)};
    } else if constexpr (std::signed_integral<D>) {
        return Arg{static_cast<std::int64_t>(v)};
    } else if constexpr (std::unsigned_integral<D>) {
        return Arg{static_cast<std::uint64_t>(v)};
    } else if constexpr (std::floating_point<D>) {
        return Arg{static_cast<double>(v)};
    } else if constexpr (std::is_enum_v<D>) {
        return Arg{static_cast<std::int64_t>(v)};
    } else {
        static_assert(sizeof(T) == 0, "Sprintf: unsupported argument type");
    }
}

std::string format(std::string_view format, std::initializer_list<Arg> args);

} // namespace text_detail

// Formats like printf with the verbs %s, %d, %v (default textual form), %q (Quote),
// %w (as %v), %t, %f, %x and %%, with optional flags (-, 0, +, space), width and
// precision. A JSON string prints as its bare text under %s and %v, other JSON values
// as compact JSON; an Error as its text. A missing argument prints "%!v(MISSING)".
template <class... Args> std::string Sprintf(std::string_view format, const Args&... args) {
    return text_detail::format(format, {text_detail::makeArg(args)...});
}

// The default textual form of a JSON value: a string's bare text, a number in its
// shortest form, true/false, and compact JSON for the rest ("" for null).
std::string JSONText(const Json& value);

} // namespace quorvex
