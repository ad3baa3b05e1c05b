/*
 * Turns errno values and error codes into English text, falling back to a numbered message when
 * glibc has no description for the value.
 */
#include "foundation/os_error.hpp"

#include <string.h>

namespace pelmor::foundation {

std::string os_error_text(int error_number) {
  // glibc's table of descriptions, read without any locale.
  if (const char* text = strerrordesc_np(error_number)) return text;
  return "Unknown error " + std::to_string(error_number);
}

std::string os_error_text(const std::error_code& code) {
  // Only these two categories hold errno values.
  if (code.category() == std::generic_category() || code.category() == std::system_category())
    return os_error_text(code.value());
  return code.message();
}

}  // namespace pelmor::foundation
