/*
 * Implements FakeApp. Each instance gets its own temporary root holding the data and resource
 * paths. Events are recorded under a mutex, and dialogs and trays answer from scripted fields. The
 * call helper runs one command from a table.
 */
#include "fake_app.hpp"

#include <cstdlib>
#include <stdexcept>

namespace pelmor::testing {

FakeApp::FakeApp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pelmor-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the buffer, so pattern then names the folder it created.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root = pattern;
  // Only resources is created here; data_dir is just a path under root.
  data_dir = root / "data" / identifier();
  resources = root / "resources-root";
  std::filesystem::create_directories(resources);
  icon.width = 2;
  icon.height = 2;
  // A 2 by 2 RGBA image needs 2 × 2 × 4 = 16 bytes.
  icon.rgba.assign(16, 0xff);
}

FakeApp::~FakeApp() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(root, ec);
}

std::shared_ptr<shell::Window> FakeApp::get_window(std::string_view label) const {
  auto it = windows.find(label);
  if (it == windows.end()) return nullptr;
  return it->second;
}

Status FakeApp::emit(std::string_view event, std::string_view payload_json) const {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), std::string(payload_json)});
  return {};
}

std::vector<EmittedEvent> FakeApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

Result<std::optional<std::filesystem::path>> FakeApp::save_dialog(
    const shell::SaveDialogOptions& options) const {
  // A refusal returns before recording, so refused dialogs never appear in dialogs_shown.
  if (!dialog_refusal.empty()) return fail(dialog_refusal);
  dialogs_shown.push_back(options);
  return dialog_answer;
}

Result<shell::TrayId> FakeApp::create_tray(shell::TrayIconSpec spec) const {
  if (!tray_error.empty()) return fail(tray_error);
  trays.push_back(std::move(spec));
  // Ids count up from the trays created so far: "tray-1", then "tray-2".
  return "tray-" + std::to_string(trays.size());
}

shell::Reply call(const shell::CommandTable& table, const shell::AppHandle& app,
                  std::string_view command, const foundation::Json& args, std::uint64_t page) {
  const auto* body = table.find(command);
  // An unknown command becomes a failed reply, not an exception.
  if (!body) return fail(shell::command_not_found(command));
  shell::Invocation invocation{std::string(command), args, "main", {}};
  invocation.page = page;
  return (*body)(app, invocation);
}

}  // namespace pelmor::testing
