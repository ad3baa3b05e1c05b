/*
 * Checks that os_error_text turns errno numbers, and error codes of the generic and system
 * categories, into fixed English text even while the C library answers in German, and that codes
 * of any other category keep their own category's message.
 */
#include "foundation/os_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ios>

#include "german_locale.hpp"

namespace pelmor::foundation {
namespace {

TEST(OsErrorText, EnglishWhateverTheLocale) {
  PELMOR_UNDER_GERMAN_LOCALE(german);
  // The premise: the C library itself answers in German now.
  ASSERT_STRNE(std::strerror(ENOENT), "No such file or directory");
  struct Case {
    int number;
    const char* text;
  };
  for (auto [number, text] :
       {Case{ENOENT, "No such file or directory"}, Case{EACCES, "Permission denied"},
        Case{EISDIR, "Is a directory"}, Case{ENOTDIR, "Not a directory"},
        Case{ENOSPC, "No space left on device"}, Case{99999, "Unknown error 99999"}}) {
    // The bare number and both OS categories must give the same text; a number no error uses, such
    // as 99999, gets "Unknown error" followed by the number.
    EXPECT_EQ(os_error_text(number), text) << number;
    EXPECT_EQ(os_error_text(std::error_code(number, std::generic_category())), text) << number;
    EXPECT_EQ(os_error_text(std::error_code(number, std::system_category())), text) << number;
  }
}

TEST(OsErrorText, OtherCategoriesKeepTheirOwnMessage) {
  auto code = std::make_error_code(std::io_errc::stream);
  EXPECT_EQ(os_error_text(code), code.message());
  // The stream code's value, read as a bare number, would be taken as an errno, so the category is
  // what keeps the two texts apart.
  EXPECT_NE(os_error_text(code), os_error_text(code.value()));
}

}  // namespace
}  // namespace pelmor::foundation
