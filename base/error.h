// Errors as values: a message for the user and, when one error wraps another,
// the cause. Nothing in this program throws; functions that can fail return a
// Result<T> holding either the value or the Error (or Result<T, E> for a
// richer error type).
#pragma once

#include <cassert>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

class Error {
public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // The whole message, the causes' texts included.
  const std::string& message() const { return message_; }
  // The wrapped error, or nullptr.
  const Error* cause() const { return cause_.get(); }

  friend Error wrapError(std::string_view text, Error cause);

private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

// An error whose message is `text`, ": " and the cause's message.
inline Error wrapError(std::string_view text, Error cause) {
  std::string message;
  message.reserve(text.size() + 2 + cause.message().size());
  message.append(text).append(": ").append(cause.message());
  Error e(std::move(message));
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

// How every front door shows a failure to the user: "エラー: " and the
// message. No line end.
inline std::string errorLine(std::string_view message) {
  std::string line = "エラー: ";
  line.append(message);
  return line;
}

// A value or the error that stopped it. E is Error unless a layer needs its
// errors to carry more (a kind to map to advice, say).
template <class T, class E = Error>
class [[nodiscard]] Result {
  // With T == E the two constructors would collide and ok() could not tell a
  // value from an error.
  static_assert(!std::is_same_v<std::remove_cv_t<T>, std::remove_cv_t<E>>,
                "Result's value and error types must differ");

public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const {
    assert(ok());
    return *std::get_if<0>(&v_);
  }
  T& value() {
    assert(ok());
    return *std::get_if<0>(&v_);
  }
  const E& error() const {
    assert(!ok());
    return *std::get_if<1>(&v_);
  }

private:
  std::variant<T, E> v_;
};
