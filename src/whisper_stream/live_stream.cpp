/*
 * Runs at most one live transcription at a time. start_live_stream spawns the live tool with its
 * output piped, and a detached reader thread splits that output into lines. Each line is cleaned,
 * merged into the accumulated text and emitted to the page. All stream state is in one
 * process-wide LiveStreamState under its lock, and each start takes a new stream id, so a reader
 * that outlives its stream sees the flag drop or the id change and ends. stop_live_stream kills
 * the tool and returns the text, and a separate counter lets wait_for_stream_readers block until
 * every reader has ended.
 */
#include "whisper_stream/live_stream.hpp"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "foundation/child_process.hpp"
#include "foundation/json_value.hpp"
#include "foundation/os_error.hpp"
#include "foundation/unicode_text.hpp"
#include "shell/paths.hpp"
#include "whisper/tool_paths.hpp"
#include "whisper_stream/stream_text.hpp"

namespace pelmor::whisper_stream {

namespace {

using foundation::ChildProcess;

struct LiveStreamState {
  std::mutex lock;
  std::optional<ChildProcess> child;
  // The text merged from every line so far; stop_live_stream hands it back.
  std::string accumulated;
  bool is_running = false;
  // Which start the running stream came from, so a reader only ever serves its own stream.
  std::uint64_t stream_id = 0;
  shell::PageRef owner;  // the page that started it

  // The reader count has its own lock, so a reader can report that it has ended without taking the
  // main lock.
  std::mutex readers_lock;
  std::condition_variable readers_done;
  int readers = 0;
};

// Never destroyed: a reader thread may still be ending while the process exits.
LiveStreamState& live_state() {
  // Allocated with new and never deleted.
  static auto* state = new LiveStreamState;
  return *state;
}

std::string chunk_json(const std::string& text, const std::string& accumulated,
                       const std::string& latest) {
  std::string out;
  {
    // The writer lives in its own block so that it is done with out before out is returned.
    foundation::ObjectWriter writer(out);
    writer.field("text", text);
    writer.field("accumulated", accumulated);
    writer.field("latest_words", latest);
  }
  return out;
}

// Returns false when the reader must end.
bool handle_line(const shell::AppHandle& app, std::uint64_t stream_id, std::string_view raw) {
  auto& state = live_state();
  std::string payload;
  {
    std::lock_guard guard(state.lock);
    // A line that arrives after a stop, or after a newer stream has started, ends this reader
    // without touching the newer stream's text.
    if (!state.is_running || state.stream_id != stream_id) return false;
    // A line that is not valid UTF-8 is dropped, but the reader goes on.
    if (!foundation::is_valid_utf8(raw)) return true;
    // Only what follows the last carriage return is what a terminal would show.
    std::string cleaned = clean_transcription_text(strip_ansi_codes(visible_line(raw)));
    // Lines that are empty after cleaning, and the tool's prompt line, are skipped.
    if (cleaned.empty() || cleaned == "[Start speaking]") return true;
    state.accumulated = merge_stream_text(state.accumulated, cleaned);
    // The chunk carries the cleaned line, the whole text and its last three words. The event is
    // sent only after the lock is released, so the emit does not run while the state is locked.
    payload = chunk_json(cleaned, state.accumulated, last_words(state.accumulated, 3));
  }
  (void)app.emit("whisper-stream-chunk", payload);
  return true;
}

void read_stream_output(int fd, const shell::AppHandle& app, std::uint64_t stream_id) {
  auto& state = live_state();
  std::string pending;
  char buffer[8192];
  bool go_on = true;
  while (go_on) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // The read returns 0 once the tool exits or is killed and its output closes.
    if (got <= 0) break;  // end of output, or a read error that would only repeat
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t from = 0;
    // Each complete line is handled in turn, with a trailing CR dropped. Example: a read of
    // "ab\ncd" handles "ab" and keeps "cd" pending for the next read.
    for (std::size_t nl; go_on && (nl = pending.find('\n', from)) != std::string::npos;
         from = nl + 1) {
      std::string_view line(pending.data() + from, nl - from);
      if (line.ends_with('\r')) line.remove_suffix(1);
      go_on = handle_line(app, stream_id, line);
    }
    // Only the lines already handled are dropped, so a partial line waits for its end.
    pending.erase(0, from);
  }
  // A last line without a newline is still handled when output ends, unless the reader was already
  // told to stop.
  if (go_on && !pending.empty()) handle_line(app, stream_id, pending);
  ::close(fd);
  // The reader counts itself out after closing its descriptor, so a waiter never returns while the
  // descriptor is still open.
  std::lock_guard guard(state.readers_lock);
  --state.readers;
  state.readers_done.notify_all();
}

}  // namespace

// The live tool reads the same model file as the one-shot tool.
Result<std::filesystem::path> stream_model_path(const shell::AppHandle& app) {
  return whisper::whisper_model_path(app);
}

// Both the live tool and the model must exist; a failed path lookup is an error, not false.
Result<bool> check_stream_available(const shell::AppHandle& app) {
  PELMOR_TRY(tool, whisper::stream_binary_path(app));
  PELMOR_TRY(model, stream_model_path(app));
  return shell::path_exists(*tool) && shell::path_exists(*model);
}

std::string stdout_capture_error() {
  return "Failed to capture stdout";
}

Status start_live_stream(const shell::AppHandle& app, const shell::PageRef& owner) {
  auto& state = live_state();
  // The whole check-and-start runs under the lock, so two starts cannot both see that no stream is
  // running.
  std::unique_lock guard(state.lock);
  if (state.is_running) return fail("Stream already running");
  // Nothing would end a stream that a page asked for as it went.
  if (shell::page_is_gone(owner)) return fail("The page that asked for a live stream is gone");
  PELMOR_TRY(tool, whisper::stream_binary_path(app));
  PELMOR_TRY(model, stream_model_path(app));
  if (!shell::path_exists(*tool))
    return fail("Whisper stream binary not found at: " + foundation::path_text(*tool));
  if (!shell::path_exists(*model))
    return fail("Whisper model not found at: " + foundation::path_text(*model));

  // Standard input is inherited, output is piped for the reader, and the tool's error output is
  // discarded.
  auto child = ChildProcess::spawn(
      *tool,
      {"-m", model->native(), "--step", "1500", "--length", "5000", "--keep", "200", "--vad-thold",
       "0.6", "--max-tokens", "24", "-bs", "1", "-nf", "--keep-context"},
      {foundation::Stream::inherit, foundation::Stream::pipe, foundation::Stream::null_device});
  // The failure is sent to the page as an event and is also returned.
  if (!child) {
    std::string message = "Failed to start whisper-stream: " + child.error();
    std::string payload;
    foundation::ObjectWriter(payload).field("message", message);
    (void)app.emit("whisper-stream-error", payload);
    return fail(message);
  }
  int out = child->take_stdout();
  // The child is not stored in this case, so it goes when the function returns, which kills and
  // reaps it.
  if (out < 0) return fail(stdout_capture_error());

  // The reader gets the new id by value and checks each line against it.
  std::uint64_t id = ++state.stream_id;
  state.child = std::move(*child);
  state.owner = owner;
  state.accumulated.clear();
  state.is_running = true;
  {
    std::lock_guard readers(state.readers_lock);
    // The reader is counted before its thread exists, so wait_for_stream_readers cannot return
    // between this start and the thread's first step.
    ++state.readers;
  }
  // The lock is released before the thread starts, so the reader's first line need not wait for
  // this call to finish.
  guard.unlock();

  try {
    // std::cref passes the handle by reference, which is why the handle must outlive the reader.
    std::thread(read_stream_output, out, std::cref(app), id).detach();
  } catch (const std::system_error& e) {
    // Without a reader the stream could never show anything: undo the start.
    {
      std::lock_guard readers(state.readers_lock);
      --state.readers;
      state.readers_done.notify_all();
    }
    ::close(out);
    guard.lock();
    // The start is undone only if no stop and restart came in while the lock was released.
    if (state.stream_id == id) {
      state.is_running = false;
      state.child.reset();  // kills and reaps
      state.accumulated.clear();
    }
    return fail("Failed to start whisper-stream: " + foundation::os_error_text(e.code().value()));
  }
  return {};
}

// The owner check runs under the lock, but the stop runs after it is released, because
// stop_live_stream takes the same lock itself.
void stop_live_stream_of(const shell::PageRef& gone) {
  auto& state = live_state();
  {
    std::lock_guard guard(state.lock);
    if (!state.is_running || !shell::ends_with(state.owner, gone)) return;
  }
  (void)stop_live_stream();
}

Result<std::string> stop_live_stream() {
  auto& state = live_state();
  std::lock_guard guard(state.lock);
  if (!state.is_running) return fail("No stream running");
  // Clearing the flag first makes the reader end at its next line. Killing the tool then closes
  // its output, so the reader's read returns 0.
  state.is_running = false;
  if (state.child) {
    state.child->kill_and_wait();
    state.child.reset();
  }
  // The text is moved out and then cleared, so the state is certain to be empty after the move.
  std::string result = std::move(state.accumulated);
  state.accumulated.clear();
  return result;
}

void wait_for_stream_readers() {
  auto& state = live_state();
  std::unique_lock guard(state.readers_lock);
  // The predicate is checked again on every wakeup, so a spurious wakeup cannot end the wait
  // early.
  state.readers_done.wait(guard, [&] { return state.readers == 0; });
}

}  // namespace pelmor::whisper_stream
