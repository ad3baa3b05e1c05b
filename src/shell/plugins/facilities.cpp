/*
 * Builds every facility from the configuration's settings. The updater's endpoints and public key
 * and the opener's allowed address beginnings are read leniently, so entries of the wrong type are
 * skipped. The plugins are then created in a fixed order.
 */
#include "shell/plugins/facilities.hpp"

#include "shell/plugins/opener.hpp"
#include "shell/plugins/recorder.hpp"
#include "shell/plugins/updater.hpp"

namespace pelmor::shell::plugins {

std::vector<std::unique_ptr<Plugin>> make_facilities(FacilityOptions options) {
  UpdaterConfig updater;
  updater.current_version = options.current_version;
  if (auto it = options.settings.find("updater"); it != options.settings.end() && it->is_object()) {
    if (auto e = it->find("endpoints"); e != it->end() && e->is_array()) {
      for (const auto& url : *e) {
        if (url.is_string()) updater.endpoints.push_back(url.get<std::string>());
      }
    }
    if (auto k = it->find("pubkey"); k != it->end() && k->is_string())
      updater.pubkey = k->get<std::string>();
  }
  apply_test_time_limits(updater);
  // `open` true lets any web address through; a list of address beginnings only those.
  std::vector<std::string> sites;
  // A missing `open`, or one that is not an array (true included), leaves sites empty. The opener
  // takes an empty list as no restriction beyond its own scheme checks.
  if (auto it = options.settings.find("shell"); it != options.settings.end() && it->is_object()) {
    if (auto o = it->find("open"); o != it->end() && o->is_array()) {
      for (const auto& site : *o) {
        if (site.is_string()) sites.push_back(site.get<std::string>());
      }
    }
  }
  std::vector<std::unique_ptr<Plugin>> all;
  // The real xdg-open launcher is passed here, while make_opener accepts any Launcher.
  all.push_back(make_opener(&launch_xdg_open, std::move(sites)));
  all.push_back(make_fs());
  all.push_back(make_dialog());
  all.push_back(make_notification());
  all.push_back(make_clipboard(std::move(options.clipboard)));
  all.push_back(make_process());
  all.push_back(make_os());
  all.push_back(make_http());
  all.push_back(make_store());
  all.push_back(make_global_shortcut());
  all.push_back(make_recorder());
  all.push_back(make_updater(std::move(updater)));
  return all;
}

}  // namespace pelmor::shell::plugins
