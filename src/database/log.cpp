/*
 * Turns an errno value into its description, with a numbered fallback for unknown values.
 */
#include "database/log.hpp"

#include <string.h>

namespace pelmor::database {

std::string os_error_text(int error_number) {
  const char* text = strerrordesc_np(error_number);
  if (text) return text;
  return "Unknown error " + std::to_string(error_number);
}

}  // namespace pelmor::database
