/*
 * Turns one save-dialog extension into its glob pattern, as the header describes.
 */
#include "shell/file_filter.hpp"

namespace pelmor::shell {

std::string extension_pattern(std::string_view extension) {
  if (extension == "*") return "*";
  if (extension.starts_with('.')) extension.remove_prefix(1);
  return "*." + std::string(extension);
}

}  // namespace pelmor::shell
