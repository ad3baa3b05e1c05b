/*
 * Initialises the database, then the tray, then places the record button if that window exists;
 * the first failure stops the rest.
 */
#include "lib/setup_app.hpp"

#include "database/database.hpp"
#include "lib/placement.hpp"
#include "tray/tray.hpp"

namespace pelmor {

Status setup_app(const shell::AppHandle& app) {
  PELMOR_CHECK(database::init_database(app));
  PELMOR_CHECK(tray::create_tray(app));
  auto button = app.get_window("record-button");
  if (!button) return {};
  return place_and_show_record_button(*button);
}

}  // namespace pelmor
