/*
 * Serves the "dialog" facility's single command, save. The optional options argument is checked
 * and turned into SaveDialogOptions, the app shows the save dialog, and the reply is the chosen
 * path as a JSON string, or null when nothing was chosen.
 */
#include "shell/plugins/facilities.hpp"
#include "shell/plugins/facility.hpp"

namespace pelmor::shell::plugins {

using foundation::Json;
using foundation::json_string;
using foundation::read_text;
using foundation::type_message;

namespace {

// A null value, or any field that is absent or null, keeps the default. A field of the wrong type
// fails the whole call with a type message rather than being skipped.
Result<SaveDialogOptions> read_save_options(const Json& value) {
  SaveDialogOptions options;
  if (value.is_null()) return options;
  if (!value.is_object()) return fail(type_message(value, "struct SaveDialogOptions"));
  if (auto it = value.find("title"); it != value.end() && !it->is_null()) {
    PELMOR_TRY(title, read_text(*it));
    options.title = *title;
  }
  if (auto it = value.find("defaultPath"); it != value.end() && !it->is_null()) {
    PELMOR_TRY(path, read_text(*it));
    // Only a file name is taken: the page does not choose the folder the dialog opens in.
    options.default_file_name = std::filesystem::path(*path).filename().string();
  }
  if (auto it = value.find("filters"); it != value.end() && !it->is_null()) {
    if (!it->is_array()) return fail(type_message(*it, "a sequence"));
    // Each filter needs a string name and an array of string extensions. One bad entry fails the
    // call, so a partial filter list never reaches the dialog.
    for (const auto& f : *it) {
      if (!f.is_object() || !f.contains("name") || !f["name"].is_string() ||
          !f.contains("extensions") || !f["extensions"].is_array())
        return fail(type_message(f, "struct DialogFilter"));
      FileFilter filter{f["name"].get<std::string>(), {}};
      for (const auto& e : f["extensions"]) {
        if (!e.is_string()) return fail(type_message(e, "a string"));
        filter.extensions.push_back(e.get<std::string>());
      }
      options.filters.push_back(std::move(filter));
    }
  }
  return options;
}

class Dialog : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }
  void invoke(const AppHandle& app, Invocation call) override {
    answer(call, [&]() -> Reply {
      if (call.command != "save") return fail(not_supported(name(), call.command));
      PELMOR_TRY(options, optional_arg(call, "options", &read_save_options));
      PELMOR_TRY(chosen, app.save_dialog(options->value_or(SaveDialogOptions{})));
      // An empty result means no file was chosen, which answers null.
      if (!*chosen) return reply_null();
      return json_string((*chosen)->string());
    });
  }
};

}  // namespace

std::unique_ptr<Plugin> make_dialog() {
  return std::make_unique<Dialog>();
}

}  // namespace pelmor::shell::plugins
