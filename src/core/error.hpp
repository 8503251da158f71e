// The one error currency of quorvex: a text, an optional kept cause, and typed
// detail (an HTTP status, a Jira error answer) that callers test without parsing text.
#pragma once

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quorvex {

class Error {
public:
    Error() = default;

    explicit Error(std::string text) : m_text(std::move(text)) {}

    // Typed detail travels with the error; Find<T>() looks for it along the cause chain.
    template <class T>
    Error(std::string text, T detail) : m_text(std::move(text)), m_detail(std::move(detail)) {}

    const std::string& text() const { return m_text; }

    // The kept cause (set by Wrap), or nullptr.
    const Error* cause() const { return m_cause.get(); }

    // The first detail of type T on this error or any kept cause.
    template <class T>
    const T* Find() const {
        for (const Error* e = this; e != nullptr; e = e->cause()) {
            if (const T* d = std::any_cast<T>(&e->m_detail)) {
                return d;
            }
        }
        return nullptr;
    }

    template <class T>
    void SetDetail(T detail) {
        m_detail = std::move(detail);
    }

    friend Error Wrap(std::string_view context, Error cause);

private:
    std::string m_text;
    std::shared_ptr<const Error> m_cause;
    std::any m_detail;
};

template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
public:
    using std::expected<T, Error>::expected;

    Result(Error e) : std::expected<T, Error>(std::unexpect, std::move(e)) {}
};

// An operation that yields nothing but may fail.
using Status = Result<void>;

inline std::unexpected<Error> Fail(std::string text) {
    return std::unexpected<Error>(Error(std::move(text)));
}

inline std::unexpected<Error> Fail(Error e) {
    return std::unexpected<Error>(std::move(e));
}

// "context: cause", with the cause kept for inspection.
Error Wrap(std::string_view context, Error cause);

// "context: cause", with only the cause's text kept.
Error Embed(std::string_view context, const Error& cause);

} // namespace quorvex

// Propagates the error of a Result-returning expression; yields its value otherwise.
#define QUORVEX_TRY(expr)                                                                      \
    __extension__({                                                                                       \
        auto&& quorvex_try_result_ = (expr);                                                   \
        if (!quorvex_try_result_) {                                                            \
            return ::std::unexpected<::quorvex::Error>(std::move(quorvex_try_result_).error()); \
        }                                                                                      \
        std::move(quorvex_try_result_).value();                                                \
    })
