#include "whisper/transcribe.hpp"

#include "shell/child_process.hpp"
#include "shell/log_line.hpp"
#include "shell/paths.hpp"
#include "shell/unicode_text.hpp"
#include "whisper/speech_markers.hpp"
#include "whisper/tool_paths.hpp"

namespace pelmor::whisper {

std::vector<std::string> transcribe_arguments(const std::filesystem::path& model,
                                              const std::string& file_path) {
  return {"-m", model.native(), "-f", file_path, "-bs", "1", "-bo", "1", "-nf", "-l", "en", "-nt"};
}

std::string transcription_failed_message(std::string_view standard_error) {
  return "Whisper transcription failed: " + std::string(standard_error);
}

Result<std::string> transcribe_file(const shell::AppHandle& app, const std::string& file_path) {
  shell::log_line("[whisper] transcribe_file called with path: " + shell::utf8_lossy(file_path));
  PELMOR_TRY(tool, whisper_cli_path(app));
  PELMOR_TRY(model, whisper_model_path(app));
  shell::log_line("[whisper] Whisper binary path: " + shell::path_text(*tool));
  shell::log_line("[whisper] Model path: " + shell::path_text(*model));
  if (!shell::path_exists(*tool)) {
    shell::log_line("[whisper] ERROR: Whisper binary not found!");
    return fail("Whisper binary not found at: " + shell::path_text(*tool));
  }
  if (!shell::path_exists(*model)) {
    shell::log_line("[whisper] ERROR: Model not found!");
    return fail("Whisper model not found at: " + shell::path_text(*model));
  }
  shell::log_line("[whisper] Running whisper-cli...");
  auto run = shell::run_captured(*tool, transcribe_arguments(*model, file_path));
  if (!run) {
    shell::log_line("[whisper] ERROR: Failed to run whisper: " + run.error());
    return fail("Failed to run whisper: " + run.error());
  }
  std::string code = std::to_string(run->exit_code);
  shell::log_line("[whisper] Command exit status: ExitStatus(ExitStatus(" + code + "))");
  std::string out = shell::utf8_lossy(run->out);
  std::string err = shell::utf8_lossy(run->err);
  // The spoken text stays out of the log; its length tells what the tool gave.
  shell::log_line("[whisper] stdout: " + std::to_string(out.size()) + " bytes");
  shell::log_line("[whisper] stderr: " + err);
  if (run->exit_code != 0) {
    shell::log_line("[whisper] ERROR: Transcription failed: " + err);
    return fail(transcription_failed_message(err));
  }
  std::string text = remove_non_speech_markers(out);
  shell::log_line("[whisper] Transcription result: " + std::to_string(text.size()) + " bytes");
  return text;
}

}  // namespace pelmor::whisper
