#pragma once
// Opens an address in the default browser. Only mailto:, tel:, http: and https: addresses are
// taken, and the opener runs without a shell with the address as its own argument. Given sites
// (address beginnings such as "https://example.org/"), it opens only addresses on them: the page
// runs song code it did not write, which must not send the user's browser anywhere it likes.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/plugin.hpp"

namespace pelmor::shell::plugins {

bool url_may_be_opened(std::string_view url);

// Starts the desktop's opener for one address; posix_spawnp of xdg-open by default.
using Launcher = std::function<Status(const std::string& url)>;
Status launch_xdg_open(const std::string& url);

std::unique_ptr<Plugin> make_opener(Launcher launcher = &launch_xdg_open,
                                    std::vector<std::string> sites = {});

}  // namespace pelmor::shell::plugins
