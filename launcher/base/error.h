// Errors are values: an absent error means success. A caller that adds context
// composes "context: cause" and keeps the cause attached, so the log shows the
// whole chain while code can still look at the original failure.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace lumo {

// What code may need to tell about a failure without reading its text, which
// is for people and may change. Most failures are just failures.
enum class ErrorKind {
  other,
  stopRequest,     // the step ended because a stop was asked for (base/stop.h)
  cutShort,        // given up because other work in flight beside it failed (base/stop.h)
  notFound,        // the file or folder, or a folder on its path, is not there
  alreadyExists,   // something is already where a file or folder was to be made
  denied,          // the system refused access: rights, or another program holding it
  replyStatus,     // the server answered with a status other than 200; code() is it
  digestMismatch,  // the bytes' SHA-256 is not the one expected
  exitStatus,      // a program ended with a non-zero exit status; code() is it
};

class Error {
 public:
  explicit Error(std::string message, ErrorKind kind = ErrorKind::other, std::int64_t code = 0)
      : message_(std::move(message)), kind_(kind), code_(code) {}
  // An error with context around its cause reports the cause's kind and code:
  // "не открыть X: файл не найден" is still a file not found.
  Error(std::string message, Error cause)
      : message_(std::move(message)),
        kind_(cause.kind_),
        code_(cause.code_),
        cause_(std::make_shared<const Error>(std::move(cause))) {}

  // The full text, context and every cause included.
  const std::string& message() const { return message_; }
  // What kind of failure it is, the innermost cause's.
  ErrorKind kind() const { return kind_; }
  // The number the kind carries (the reply's status, the exit status); 0 for
  // kinds without one.
  std::int64_t code() const { return code_; }
  // The error this one wraps, or null.
  const Error* cause() const { return cause_.get(); }
  // The innermost error of the chain.
  const Error& root() const { return cause_ ? cause_->root() : *this; }

 private:
  std::string message_;
  ErrorKind kind_;
  std::int64_t code_;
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

// The same for a Result whose value the caller goes on with: evaluates expr,
// returns its error unchanged when it failed, and otherwise declares (or
// assigns) lhs from the value, moved out:
//     LUMO_ASSIGN_OR_RETURN(DiskFile f, DiskFile::open(path, mode));
// It expands to several statements, so it stands only where a declaration
// may, never as the lone body of an if or a loop; once per line.
#define LUMO_ASSIGN_OR_RETURN(lhs, expr) \
  LUMO_ASSIGN_OR_RETURN_(LUMO_JOIN_(lumo_result_, __LINE__), lhs, expr)
#define LUMO_ASSIGN_OR_RETURN_(result, lhs, expr) \
  auto result = (expr);                           \
  if (!result.ok()) return result.error();        \
  lhs = std::move(result).value()
#define LUMO_JOIN_(a, b) LUMO_JOIN2_(a, b)
#define LUMO_JOIN2_(a, b) a##b
