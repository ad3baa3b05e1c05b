#include "config/capabilities.hpp"

#ifndef PELMOR_UPDATER_ENDPOINT
#error "PELMOR_UPDATER_ENDPOINT comes from config/facilities.cmake"
#endif

namespace pelmor::config {

foundation::Json facility_settings() {
  return {
      {"updater",
       {{"endpoints", foundation::Json::array({PELMOR_UPDATER_ENDPOINT})},
        {"pubkey", PELMOR_UPDATER_PUBKEY}}},
      // The page opens only the maker's own pages (the About screen's links): song code it runs
      // must not send the user's browser to an address of its choosing.
      {"shell", {{"open", foundation::Json::array({"https://pelmor.app/"})}}},
  };
}

}  // namespace pelmor::config
