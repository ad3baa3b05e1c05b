#pragma once
// Failures are values: the error text is what crosses to the page unchanged.
#include <expected>
#include <string>
#include <utility>

namespace pelmor {

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace pelmor

// Declares `var` as the Result of `expr`, or ends the enclosing function with its failure.
// Two statements, so it stands only where a declaration may.
#define PELMOR_TRY(var, expr) \
  auto var = (expr);          \
  if (!var) return ::pelmor::fail(std::move(var).error())

// Ends the enclosing function with the failure of a Status (or Result) expression. A named
// Result is looked at where it is (its error copied), a temporary's error is moved.
#define PELMOR_CHECK(expr)                                                                   \
  do {                                                                                       \
    if (auto&& pelmor_status_ = (expr); !pelmor_status_) {                                   \
      return ::pelmor::fail(std::forward<decltype(pelmor_status_)>(pelmor_status_).error()); \
    }                                                                                        \
  } while (false)
