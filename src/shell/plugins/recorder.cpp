#include "shell/plugins/recorder.hpp"

#include <locale.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/os_error.hpp"
#include "shell/page_work.hpp"
#include "shell/plugins/facility.hpp"
#include "shell/quit_hooks.hpp"
#include "shell/temp_folder.hpp"

namespace pelmor::shell::plugins {

using foundation::json_string;
using foundation::os_error_text;

namespace {

// PulseAudio translates its texts through gettext; the C locale on this thread alone keeps
// them English without touching the process locale other threads read.
std::string pulse_error_text(int error) {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  locale_t previous = c_locale ? uselocale(c_locale) : static_cast<locale_t>(0);
  std::string text = pa_strerror(error);
  if (previous) uselocale(previous);
  return text;
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put_u16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}

class PulseSource : public AudioSource {
 public:
  explicit PulseSource(pa_simple* s) : s_(s) {}
  ~PulseSource() override { pa_simple_free(s_); }
  Status read(std::uint8_t* buffer, std::size_t bytes) override {
    int error = 0;
    if (pa_simple_read(s_, buffer, bytes, &error) < 0) return fail(pulse_error_text(error));
    return {};
  }

 private:
  pa_simple* s_;
};

using Clock = std::chrono::steady_clock;

// 100 ms of samples per read.
constexpr std::size_t kChunk = kRecordRate / 10 * kRecordChannels * (kRecordBits / 8);
constexpr std::size_t kFrameBytes = kRecordChannels * (kRecordBits / 8);
// How long a stop waits for the samples of its own moment from a source that lags behind.
constexpr auto kStopGrace = std::chrono::milliseconds(500);

// The bytes of sound that `elapsed` holds, in whole frames.
std::uint32_t bytes_in(Clock::duration elapsed) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
  if (us <= 0) return 0;
  std::uint64_t frames = static_cast<std::uint64_t>(us) * kRecordRate / 1000000;
  std::uint64_t cap = (std::uint64_t{0xffffffffu} - 44) / kFrameBytes;
  return static_cast<std::uint32_t>(std::min(frames, cap) * kFrameBytes);
}

Status write_all(int fd, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return fail(std::system_category().message(errno));
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

// The file is cut by the clock, not by what the source has handed over: a sound server may hand
// out sound in blocks of seconds, ahead of time, or lag behind by its latency. The sound of the
// moment the stream opened is the file's first sample and the stop press its last.
struct Recording {
  std::filesystem::path path;
  PageRef owner;  // the page that started it: the recording ends with that page
  int fd = -1;
  std::unique_ptr<AudioSource> source;  // owned by the capture thread once it runs
  Clock::time_point opened;
  std::thread capture;

  std::mutex m;
  std::condition_variable changed;
  std::uint32_t data_bytes = 0;        // guarded by m
  std::optional<std::uint32_t> limit;  // the bytes up to the stop press; guarded by m
  bool closed = false;                 // the file is finished, nothing more is written
  bool exited = false;                 // the capture thread has ended
  std::string error;                   // the first capture or write failure

  ~Recording() {
    if (fd >= 0) ::close(fd);
  }

  // Called with m held.
  Status write(const std::uint8_t* data, std::size_t n) {
    if (auto written = write_all(fd, data, n); !written)
      return fail("failed to write " + path.string() + ": " + written.error());
    data_bytes += static_cast<std::uint32_t>(n);
    return {};
  }
  bool full() const { return limit && data_bytes >= *limit; }

  // Cuts the file to `kept` bytes of samples, writes the header that says so and closes it;
  // nothing is written after. Called with m held.
  bool close_file(std::uint32_t kept) {
    closed = true;
    std::string header = wav_header(kept);
    bool ok = ::ftruncate(fd, static_cast<off_t>(44 + std::uint64_t{kept})) == 0 &&
              ::pwrite(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
    ok = ::close(fd) == 0 && ok;
    fd = -1;
    return ok;
  }

  void run() {
    std::vector<std::uint8_t> buffer(kChunk);
    for (;;) {
      auto read = source->read(buffer.data(), buffer.size());
      std::lock_guard lock(m);
      if (closed) break;
      if (!read) {
        error = read.error();
        break;
      }
      std::size_t n = buffer.size();
      if (limit) n = std::min<std::size_t>(n, *limit - std::min(*limit, data_bytes));
      if (auto written = write(buffer.data(), n); !written) {
        error = written.error();
        break;
      }
      if (full()) break;
    }
    source.reset();
    std::lock_guard lock(m);
    exited = true;
    changed.notify_all();
  }

  // Ends the file at `pressed`: waits a little for samples still on their way, drops any the
  // source handed out beyond it, and writes the header.
  Status finish(Clock::time_point pressed) {
    std::unique_lock lock(m);
    limit = bytes_in(pressed - opened);
    changed.wait_until(lock, pressed + kStopGrace, [&] { return exited || full(); });
    // A quit may have finished the file while this waited.
    if (!closed && !close_file(std::min(data_bytes, *limit)))
      return fail("failed to finish " + path.string());
    if (!error.empty()) return fail("recording failed: " + error);
    return {};
  }

  // Ends the file at once with the samples it holds: the program is ending.
  void finish_now() {
    std::lock_guard lock(m);
    if (!closed) (void)close_file(data_bytes);
  }
  // Ends the recording and removes its file: the page that would have used it is gone.
  void discard() {
    std::lock_guard lock(m);
    if (!closed) {
      closed = true;
      ::close(std::exchange(fd, -1));
    }
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  bool has_exited() {
    std::lock_guard lock(m);
    return exited;
  }
};

class Recorder;

// The recorders alive, for the quit hook: the program ends without destroying them, so a
// recording under way is finished there.
struct LiveRecorders {
  std::mutex m;
  std::vector<Recorder*> all;
};
// Never destroyed: the quit hook may run while static objects are being torn down.
LiveRecorders& live_recorders() {
  static auto* live = new LiveRecorders;
  return *live;
}
void finish_every_recording();
std::optional<std::string> end_recordings_of(const PageRef& gone);

class Recorder : public Plugin {
 public:
  explicit Recorder(SourceFactory open_source) : open_source_(std::move(open_source)) {
    static const char hook = 0;
    add_quit_hook_once(&hook, finish_every_recording);
    add_page_end_hook_once(&hook, end_recordings_of);
    LiveRecorders& live = live_recorders();
    std::lock_guard lock(live.m);
    live.all.push_back(this);
  }
  ~Recorder() override {
    {
      LiveRecorders& live = live_recorders();
      std::lock_guard lock(live.m);
      std::erase(live.all, this);
    }
    finish_now();
    std::lock_guard lock(mutex_);
    if (active_) finishing_.push_back(std::move(active_));
    for (auto& rec : finishing_) rec->capture.join();
  }

  // Finishes every file still open, the one being recorded and any a stop is finishing.
  void finish_now() {
    std::lock_guard lock(mutex_);
    if (active_) active_->finish_now();
    for (auto& rec : finishing_) rec->finish_now();
  }
  std::string_view name() const override { return "recorder"; }
  void invoke(const AppHandle& app, Invocation call) override {
    answer(call, [&]() -> Reply {
      if (call.command == "start_recording") return start(app, page_of(call));
      if (call.command == "stop_recording") return stop(app, Clock::now());
      return fail(not_supported(name(), call.command));
    });
  }

  // The microphone stays on only while the page that started it is there: when it goes, the
  // recording ends and its file is removed, since no page will stop or transcribe it.
  std::optional<std::string> end_for(const PageRef& gone) {
    std::lock_guard lock(mutex_);
    if (!active_ || !ends_with(active_->owner, gone)) return std::nullopt;
    std::shared_ptr<Recording> rec = std::move(active_);
    rec->discard();
    announce(*app_, false);
    // Its capture thread ends at its next read.
    finishing_.push_back(std::move(rec));
    reap();
    return "recording";
  }

 private:
  Reply start(const AppHandle& app, const PageRef& owner) {
    std::lock_guard lock(mutex_);
    reap();
    if (active_) return fail("Already recording");
    // Nothing would end a recording that a page asked for as it went.
    if (page_is_gone(owner)) return fail("The page that asked to record is gone");
    PELMOR_TRY(temp, temp_folder(app));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    auto rec = std::make_shared<Recording>();
    auto source = open_source_();
    if (!source) return fail("failed to open the microphone: " + source.error());
    rec->opened = Clock::now();
    rec->source = std::move(*source);
    // Made new, never through a link nor over a file standing at the name (an earlier
    // recording of the same millisecond, or anything put there): such a name is passed over.
    auto folder = open_folder(*temp);
    if (!folder)
      return fail("failed to create a recording in " + temp->string() + ": " + folder.error());
    std::string name;
    for (int attempt = 0; attempt < 16 && rec->fd < 0; ++attempt) {
      name = "recording-" + std::to_string(ms) +
             (attempt ? "-" + std::to_string(attempt) : std::string()) + ".wav";
      rec->path = *temp / name;
      rec->fd = create_new_file(folder->get(), name).release();
      if (rec->fd < 0 && errno != EEXIST) break;
    }
    if (rec->fd < 0)
      return fail("failed to create " + rec->path.string() + ": " + os_error_text(errno));
    auto discard = [&](std::string error) {
      ::close(std::exchange(rec->fd, -1));
      ::unlinkat(folder->get(), name.c_str(), 0);
      return fail(std::move(error));
    };
    std::string header = wav_header(0);
    if (auto written =
            write_all(rec->fd, reinterpret_cast<const std::uint8_t*>(header.data()), header.size());
        !written)
      return discard("failed to create " + rec->path.string() + ": " + written.error());
    // The first chunk is read here, so the call resolves once sound is really coming in.
    std::vector<std::uint8_t> first(kChunk);
    auto read = rec->source->read(first.data(), first.size());
    Status written = read ? rec->write(first.data(), first.size()) : Status{};
    if (!read || !written)
      return discard("failed to record: " + (read ? written.error() : read.error()));
    Recording* raw = rec.get();
    rec->owner = owner;
    rec->capture = std::thread([raw] { raw->run(); });
    app_ = &app;
    active_ = std::move(rec);
    announce(app, true);
    return reply_null();
  }

  Reply stop(const AppHandle& app, Clock::time_point pressed) {
    std::shared_ptr<Recording> rec;
    {
      std::lock_guard lock(mutex_);
      if (!active_) return fail("Not recording");
      rec = std::move(active_);
      announce(app, false);
      // Kept in sight of the quit hook while the file is finished. A source blocked in a read
      // beyond the stop is let finish that read on its own.
      finishing_.push_back(rec);
    }
    Status finished = rec->finish(pressed);
    auto path = rec->path.string();
    {
      std::lock_guard lock(mutex_);
      reap();
    }
    PELMOR_CHECK(finished);
    return json_string(path);
  }

  // Tells the page that the microphone started or stopped, whoever asked: its record control
  // follows the recorder, not only its own presses. Called with mutex_ held, so the events keep
  // the order of the changes.
  static void announce(const AppHandle& app, bool recording) {
    (void)app.emit(kRecorderStateEvent,
                   recording ? R"({"recording":true})" : R"({"recording":false})");
  }

  // Joins the capture threads that have ended; called with mutex_ held.
  void reap() {
    // One a stop is still finishing is held by that stop too, so it outlives this.
    std::erase_if(finishing_, [](std::shared_ptr<Recording>& rec) {
      if (!rec->has_exited()) return false;
      rec->capture.join();
      return true;
    });
  }

  SourceFactory open_source_;
  const AppHandle* app_ = nullptr;  // the handle of the last start, which tells of a page's end
  std::mutex mutex_;
  std::shared_ptr<Recording> active_;
  std::vector<std::shared_ptr<Recording>> finishing_;
};

void finish_every_recording() {
  LiveRecorders& live = live_recorders();
  std::lock_guard lock(live.m);
  for (Recorder* recorder : live.all) recorder->finish_now();
}

std::optional<std::string> end_recordings_of(const PageRef& gone) {
  LiveRecorders& live = live_recorders();
  std::lock_guard lock(live.m);
  std::optional<std::string> lost;
  for (Recorder* recorder : live.all)
    if (auto what = recorder->end_for(gone)) lost = std::move(what);
  return lost;
}

}  // namespace

std::string wav_header(std::uint32_t data_bytes, std::uint32_t rate, std::uint16_t channels,
                       std::uint16_t bits) {
  std::string out = "RIFF";
  put_u32(out, 36 + data_bytes);
  out += "WAVEfmt ";
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, channels);
  put_u32(out, rate);
  put_u32(out, rate * channels * (bits / 8));
  put_u16(out, static_cast<std::uint16_t>(channels * (bits / 8)));
  put_u16(out, bits);
  out += "data";
  put_u32(out, data_bytes);
  return out;
}

Result<std::unique_ptr<AudioSource>> open_pulse_source() {
  pa_sample_spec spec{PA_SAMPLE_S16LE, kRecordRate, static_cast<std::uint8_t>(kRecordChannels)};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(kChunk);
  int error = 0;
  pa_simple* s = pa_simple_new(nullptr, "Pelmor", PA_STREAM_RECORD, nullptr, "Microphone", &spec,
                               nullptr, &attr, &error);
  if (!s) return fail(pulse_error_text(error));
  return std::unique_ptr<AudioSource>(std::make_unique<PulseSource>(s));
}

std::unique_ptr<Plugin> make_recorder(SourceFactory open_source) {
  return std::make_unique<Recorder>(std::move(open_source));
}

}  // namespace pelmor::shell::plugins
