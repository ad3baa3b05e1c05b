#pragma once
// Failures are values: the error text is what crosses to the page unchanged.
#include <expected>
#include <string>

namespace pelmor {

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace pelmor
