#include "config/capabilities.hpp"

#ifndef PELMOR_UPDATER_ENDPOINT
#error "PELMOR_UPDATER_ENDPOINT comes from config/facilities.cmake"
#endif

namespace pelmor::config {

shell::Json facility_settings() {
  return {
      {"updater",
       {{"endpoints", shell::Json::array({PELMOR_UPDATER_ENDPOINT})},
        {"pubkey", PELMOR_UPDATER_PUBKEY}}},
      {"shell", {{"open", true}}},
  };
}

}  // namespace pelmor::config
