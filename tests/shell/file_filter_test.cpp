/*
 * Checks that extension_pattern turns an extension, with or without a leading dot, into a glob,
 * and leaves "*" alone so names without a dot stay matched.
 */
#include "shell/file_filter.hpp"

#include <gtest/gtest.h>

namespace pelmor::shell {
namespace {

TEST(ExtensionPattern, EveryFileStaysEveryFile) {
  struct Case {
    const char* extension;
    const char* pattern;
  } cases[] = {
      {"*", "*"},  // "*.*" would hide names without a dot
      {"csv", "*.csv"},
      {".csv", "*.csv"},
      {"tar.gz", "*.tar.gz"},
  };
  for (const auto& c : cases) EXPECT_EQ(extension_pattern(c.extension), c.pattern) << c.extension;
}

}  // namespace
}  // namespace pelmor::shell
