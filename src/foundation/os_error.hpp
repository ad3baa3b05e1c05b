#pragma once
// Error texts of the operating system in English. strerror and std::error_code::message()
// follow the process locale, which GTK sets from the user's environment, so they would reach
// the page in the user's language while the program's own texts are English.
#include <string>
#include <system_error>

namespace pelmor::foundation {

// The English description of an errno value.
std::string os_error_text(int error_number);
// The same for an error code of the generic or system category; any other category keeps its
// own message.
std::string os_error_text(const std::error_code& code);

}  // namespace pelmor::foundation
