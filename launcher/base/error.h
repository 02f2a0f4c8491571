// Errors are values: an absent error means success. A caller that adds context
// composes "context: cause" and keeps the cause attached, so the log shows the
// whole chain while code can still look at the original failure.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace lumo {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  // The full text, context and every cause included.
  const std::string& message() const { return message_; }
  // The error this one wraps, or null.
  const Error* cause() const { return cause_.get(); }
  // The innermost error of the chain.
  const Error& root() const { return cause_ ? cause_->root() : *this; }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

// "context: cause", with the cause kept.
inline Error wrap(std::string_view context, Error cause) {
  std::string text(context);
  text += ": ";
  text += cause.message();
  return Error(std::move(text), std::move(cause));
}

// The outcome of an operation with no value: absent on success. Marked
// [[nodiscard]] so a failure is never dropped without the code saying so
// with an explicit (void) and a reason. It never converts to bool: read it
// with ok() or failed(), so no condition can be misread as the other.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(std::nullopt_t) {}
  Status(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  bool failed() const { return error_.has_value(); }
  // The failure; only after failed() said so.
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

// A value or the error that prevented it.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  // The failure; only after ok() said there is none of the value.
  const Error& error() const { return std::get<1>(v_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace lumo

// Returns the error of a failed Status or Result from the calling function,
// which may itself return a Status or any Result: the one-line form of
// "if it failed, pass the failure up unchanged".
#define LUMO_RETURN_IF_FAILED(expr)                                                       \
  do {                                                                                    \
    if (auto&& lumo_outcome_ = (expr); !lumo_outcome_.ok()) return lumo_outcome_.error(); \
  } while (0)
