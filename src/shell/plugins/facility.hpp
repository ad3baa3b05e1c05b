#pragma once
// What every facility shares: the reply for a granted command nothing in the program uses.
#include <string>
#include <string_view>

#include "shell/invocation.hpp"

namespace pelmor::shell::plugins {

// "plugin:<facility>|<command> is not supported"
inline std::string not_supported(std::string_view facility, std::string_view command) {
  return "plugin:" + std::string(facility) + "|" + std::string(command) + " is not supported";
}

// Answers a call whose body is synchronous.
template <class Body>
void answer(Invocation& call, Body&& body) {
  call.respond(body());
}

}  // namespace pelmor::shell::plugins
