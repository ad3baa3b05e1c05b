#pragma once
// Shared by the speech and audio tests: a resource folder laid out like the program's, stand-in
// tools written as small scripts, and the real tools wrapped under a memory limit.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_app.hpp"

namespace pelmor::testing {

inline std::filesystem::path tool_dir(const FakeApp& app) {
  return app.resources / "resources" / "whisper" / "bin" / "linux-x64";
}
inline std::filesystem::path model_file(const FakeApp& app) {
  return app.resources / "resources" / "whisper" / "models" / "ggml-tiny.en-q5_0.bin";
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_script(const std::filesystem::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

// Waits for a condition that another process or thread makes true; fails the test after `limit`.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

#ifdef PELMOR_SOURCE_DIR
// The real tools as the set-up lays them out; PELMOR_SPEECH_TOOLS moves them.
inline std::filesystem::path real_tools() {
  if (const char* dir = std::getenv("PELMOR_SPEECH_TOOLS"); dir && *dir) return dir;
  return std::filesystem::path(PELMOR_SOURCE_DIR) / "build" / "resources" / "whisper" / "bin" /
         "linux-x64";
}

// A real tool placed in the resource folder behind a wrapper that caps its address space: a
// malformed model can make it allocate without bound.
inline void install_real_tool(const FakeApp& app, const std::string& name) {
  write_script(tool_dir(app) / name,
               "ulimit -v 3000000\nexec '" + (real_tools() / name).string() + "' \"$@\"\n");
}

// Writes a generated model that makes the real tools print `text`.
inline bool make_model(const std::filesystem::path& out, const std::string& text) {
  std::filesystem::create_directories(out.parent_path());
  std::string generator = std::string(PELMOR_SOURCE_DIR) + "/tools/whisper-model/make-model.mjs";
  std::string command = "node '" + generator + "' '" + out.string() + "' --text '" + text + "'";
  return std::system(command.c_str()) == 0;
}
#endif

}  // namespace pelmor::testing
