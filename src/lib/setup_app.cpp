#include "lib/setup_app.hpp"

#include "database/database.hpp"
#include "lib/placement.hpp"
#include "tray/tray.hpp"

namespace pelmor {

Status setup_app(const shell::AppHandle& app) {
  if (auto opened = database::init_database(app); !opened) return opened;
  if (auto tray = tray::create_tray(app); !tray) return fail(tray.error());
  auto button = app.get_window("record-button");
  if (!button) return {};
  return place_and_show_record_button(*button);
}

}  // namespace pelmor
