/*
 * Builds the locations of the speech tools and their model below the app's resource folder and
 * reports whether they exist. Every path goes through below_resources, so a failed lookup of the
 * resource folder fails each caller the same way. The tool paths add the platform's folder and
 * file name.
 */
#include "whisper/tool_paths.hpp"

#include <sys/stat.h>

#include "foundation/unicode_text.hpp"
#include "shell/paths.hpp"

namespace pelmor::whisper {

namespace {

// Appends the elements in order below the resource folder, for example resources/whisper/models/
// followed by the model file.
Result<std::filesystem::path> below_resources(const shell::AppHandle& app,
                                              std::initializer_list<std::string> elements) {
  PELMOR_TRY(base, app.resource_dir());
  std::filesystem::path path = *base;
  for (const auto& e : elements) path /= e;
  return path;
}

}  // namespace

std::string platform_folder() {
#if defined(_WIN32)
  std::string os = "win";
#elif defined(__APPLE__)
  std::string os = "macos";
#else
  std::string os = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  std::string arch = "x64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  std::string arch = "arm64";
#else
  // Any other architecture gives "unknown", which leads to a folder such as "linux-unknown".
  std::string arch = "unknown";
#endif
  return os + "-" + arch;
}

std::string tool_file_name(const std::string& base) {
#if defined(_WIN32)
  return base + ".exe";
#else
  return base;
#endif
}

Result<std::filesystem::path> whisper_model_path(const shell::AppHandle& app) {
  return below_resources(app, {"resources", "whisper", "models", "ggml-tiny.en-q5_0.bin"});
}

Result<std::filesystem::path> whisper_cli_path(const shell::AppHandle& app) {
  return below_resources(
      app, {"resources", "whisper", "bin", platform_folder(), tool_file_name("whisper-cli")});
}

Result<std::filesystem::path> stream_binary_path(const shell::AppHandle& app) {
  return below_resources(
      app, {"resources", "whisper", "bin", platform_folder(), tool_file_name("whisper-stream")});
}

Result<bool> check_whisper_available(const shell::AppHandle& app) {
  PELMOR_TRY(tool, whisper_cli_path(app));
  PELMOR_TRY(model, whisper_model_path(app));
  // Both the tool and the model must exist. A failed path lookup is returned as an error, not as
  // false.
  return shell::path_exists(*tool) && shell::path_exists(*model);
}

Result<ModelInfo> get_model_info(const shell::AppHandle& app) {
  PELMOR_TRY(model, whisper_model_path(app));
  ModelInfo info;
  info.name = "ggml-tiny.en-q5_0";
  info.path = foundation::path_text(*model);
  info.available = shell::path_exists(*model);
  // The size is read only for a model that exists; if stat still fails, size stays 0.
  if (info.available) {
    struct stat st;
    if (::stat(model->c_str(), &st) == 0) info.size = static_cast<std::uint64_t>(st.st_size);
  }
  return info;
}

}  // namespace pelmor::whisper
