/*
 * Runs the file tool on one audio file and returns the spoken text with the non-speech tags
 * removed. The tool and model are checked first, then the input's file type and size; the size
 * sets the time limit passed to the run. A failure to start, a run past the limit and a non-zero
 * exit each become an error with its own message. Each step is logged, except for the transcript
 * itself.
 */
#include "whisper/transcribe.hpp"

#include <sys/stat.h>

#include "foundation/child_process.hpp"
#include "foundation/log_line.hpp"
#include "foundation/unicode_text.hpp"
#include "shell/paths.hpp"
#include "whisper/speech_markers.hpp"
#include "whisper/tool_paths.hpp"

namespace pelmor::whisper {

std::vector<std::string> transcribe_arguments(const std::filesystem::path& model,
                                              const std::string& file_path) {
  // The model goes in as the platform's native path string, and the audio path goes in just as the
  // caller gave it.
  return {"-m", model.native(), "-f", file_path, "-bs", "1", "-bo", "1", "-nf", "-l", "en", "-nt"};
}

std::string transcription_failed_message(std::string_view standard_error) {
  return "Whisper transcription failed: " + std::string(standard_error);
}

std::chrono::milliseconds transcription_time_limit(std::uintmax_t bytes) {
  // 16000 samples a second at 2 bytes each.
  constexpr std::uintmax_t kBytesPerSecond = 16000 * 2;
  // Example: a 960000-byte file is 30 s of sound, so the limit is 120000 + 30000 = 150000 ms.
  // Multiplying before dividing keeps whole milliseconds.
  return std::chrono::minutes(2) + std::chrono::milliseconds(bytes * 1000 / kBytesPerSecond);
}

namespace {

std::string seconds_text(std::chrono::milliseconds limit) {
  // Rounds up to whole seconds: 150000 ms reads "150 s", and 150001 ms reads "151 s".
  return std::to_string(std::chrono::ceil<std::chrono::seconds>(limit).count()) + " s";
}

}  // namespace

Result<std::string> transcribe_file(const shell::AppHandle& app, const std::string& file_path,
                                    TimeLimitFor time_limit_for) {
  foundation::log_line("[whisper] transcribe_file called with path: " +
                       foundation::utf8_lossy(file_path));
  PELMOR_TRY(tool, whisper_cli_path(app));
  PELMOR_TRY(model, whisper_model_path(app));
  foundation::log_line("[whisper] Whisper binary path: " + foundation::path_text(*tool));
  foundation::log_line("[whisper] Model path: " + foundation::path_text(*model));
  if (!shell::path_exists(*tool)) {
    foundation::log_line("[whisper] ERROR: Whisper binary not found!");
    return fail("Whisper binary not found at: " + foundation::path_text(*tool));
  }
  if (!shell::path_exists(*model)) {
    foundation::log_line("[whisper] ERROR: Model not found!");
    return fail("Whisper model not found at: " + foundation::path_text(*model));
  }
  // The tool would wait forever on a FIFO or a device, and fail on a folder only after loading
  // the model; links are followed, as the tool follows them. A missing file is the tool's to
  // report.
  struct stat st {};
  // A failed stat leaves found false, and the run goes ahead.
  bool found = ::stat(file_path.c_str(), &st) == 0;
  if (found && !S_ISREG(st.st_mode)) {
    foundation::log_line("[whisper] ERROR: Not a regular file!");
    return fail("Audio file is not a regular file: " + foundation::utf8_lossy(file_path));
  }
  // A file that stat could not see gets the limit for zero bytes, which is the base two minutes.
  auto limit = time_limit_for(found ? static_cast<std::uintmax_t>(st.st_size) : 0);
  foundation::log_line("[whisper] Running whisper-cli...");
  auto run = foundation::run_captured(*tool, transcribe_arguments(*model, file_path), limit);
  if (!run) {
    foundation::log_line("[whisper] ERROR: Failed to run whisper: " + run.error());
    return fail("Failed to run whisper: " + run.error());
  }
  // A run that went past its limit is reported before its exit code is looked at, since that code
  // comes from the stop and not from the input.
  if (run->timed_out) {
    std::string message =
        "Whisper transcription took longer than " + seconds_text(limit) + " and was stopped";
    foundation::log_line("[whisper] ERROR: " + message);
    return fail(message);
  }
  std::string code = std::to_string(run->exit_code);
  foundation::log_line("[whisper] Command exit status: ExitStatus(ExitStatus(" + code + "))");
  // Both outputs are made valid UTF-8 before they reach the log or the page.
  std::string out = foundation::utf8_lossy(run->out);
  std::string err = foundation::utf8_lossy(run->err);
  // The spoken text stays out of the log; its length tells what the tool gave.
  foundation::log_line("[whisper] stdout: " + std::to_string(out.size()) + " bytes");
  foundation::log_line("[whisper] stderr: " + err);
  // On a non-zero exit, the tool's stderr becomes the error message.
  if (run->exit_code != 0) {
    foundation::log_line("[whisper] ERROR: Transcription failed: " + err);
    return fail(transcription_failed_message(err));
  }
  // A recording that holds only tags, such as "[BLANK_AUDIO]", gives an empty text rather than an
  // error.
  std::string text = remove_non_speech_markers(out);
  foundation::log_line("[whisper] Transcription result: " + std::to_string(text.size()) + " bytes");
  return text;
}

}  // namespace pelmor::whisper
