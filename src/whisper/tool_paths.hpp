#pragma once
// Where the speech tools and their model lie below the resource folder, and whether they exist.
#include <cstdint>
#include <filesystem>
#include <string>

#include "foundation/result.hpp"
#include "shell/app_handle.hpp"

namespace pelmor::whisper {

// The operating system and architecture joined by "-": "linux-x64" here, "win-x64" on Windows.
std::string platform_folder();
// A tool's file name on this platform: "whisper-cli" here, "whisper-cli.exe" on Windows.
std::string tool_file_name(const std::string& base);

Result<std::filesystem::path> whisper_model_path(const shell::AppHandle& app);
Result<std::filesystem::path> whisper_cli_path(const shell::AppHandle& app);
Result<std::filesystem::path> stream_binary_path(const shell::AppHandle& app);

struct ModelInfo {
  std::string name;
  std::string path;
  std::uint64_t size = 0;
  bool available = false;
};

Result<bool> check_whisper_available(const shell::AppHandle& app);
Result<ModelInfo> get_model_info(const shell::AppHandle& app);

}  // namespace pelmor::whisper
