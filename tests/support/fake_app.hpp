#pragma once
// An application handle without a display: a temporary data folder, recorded events and
// scripted window and dialog answers.
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/command_table.hpp"

namespace pelmor::testing {

struct EmittedEvent {
  std::string name;
  std::string payload_json;
};

class FakeWindow : public shell::Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  std::string label() const override { return label_; }
  Status show() override { return record("show"); }
  Status set_focus() override { return record("set_focus"); }
  Status unminimize() override { return record("unminimize"); }
  Status set_position(std::int32_t x, std::int32_t y) override {
    return record("set_position " + std::to_string(x) + " " + std::to_string(y));
  }
  Result<std::optional<shell::Monitor>> primary_monitor() override {
    calls.push_back("primary_monitor");
    if (!fail_on.empty() && fail_on == "primary_monitor") return fail("monitor failed");
    return monitor;
  }

  std::vector<std::string> calls;
  std::optional<shell::Monitor> monitor;
  std::string fail_on;  // the first word of the call that fails

 private:
  Status record(std::string call) {
    std::string first = call.substr(0, call.find(' '));
    calls.push_back(std::move(call));
    if (first == fail_on) return fail(first + " failed");
    return {};
  }
  std::string label_;
};

class FakeApp : public shell::AppHandle {
 public:
  FakeApp();
  ~FakeApp() override;

  std::string identifier() const override { return "com.quenterello.pelmor"; }
  Result<std::filesystem::path> app_data_dir() const override { return data_dir; }
  Result<std::filesystem::path> resource_dir() const override { return resources; }
  std::shared_ptr<shell::Window> get_window(std::string_view label) const override;
  const shell::Image& default_window_icon() const override { return icon; }
  Status emit(std::string_view event, std::string_view payload_json) const override;
  Result<std::optional<std::filesystem::path>> save_dialog(
      const shell::SaveDialogOptions& options) const override;
  Result<shell::TrayId> create_tray(shell::TrayIconSpec spec) const override;
  void exit(int code) const override { exit_codes.push_back(code); }
  void run_on_main_thread(std::function<void()> work) const override { work(); }
  void spawn(std::function<void()> task) const override { task(); }

  std::vector<EmittedEvent> events() const;

  std::filesystem::path root;  // a fresh temporary folder, removed with the fake
  std::filesystem::path data_dir;
  std::filesystem::path resources;
  shell::Image icon;
  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows;
  std::optional<std::filesystem::path> dialog_answer;
  // When set, the dialog is refused with this text (another one is open).
  std::string dialog_refusal;
  mutable std::vector<shell::SaveDialogOptions> dialogs_shown;
  mutable std::vector<shell::TrayIconSpec> trays;
  mutable std::vector<int> exit_codes;
  std::string tray_error;  // when set, create_tray fails with it

 private:
  mutable std::mutex mutex_;
  mutable std::vector<EmittedEvent> events_;
};

// Runs a command of the table synchronously with the given arguments, as the window "main"'s
// page numbered `page` calls it.
shell::Reply call(const shell::CommandTable& table, const shell::AppHandle& app,
                  std::string_view command,
                  const foundation::Json& args = foundation::Json::object(),
                  std::uint64_t page = 0);

}  // namespace pelmor::testing
