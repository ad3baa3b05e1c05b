#include "shell/plugins/recorder.hpp"

#include <locale.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/os_error.hpp"
#include "shell/plugins/facility.hpp"

namespace pelmor::shell::plugins {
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

// 100 ms of samples per read.
constexpr std::size_t kChunk = kRecordRate / 10 * kRecordChannels * (kRecordBits / 8);

struct Recording {
  std::filesystem::path path;
  std::ofstream file;
  std::unique_ptr<AudioSource> source;
  std::uint32_t data_bytes = 0;
  std::atomic<bool> stop{false};
  std::string error;  // the first capture or write failure
  std::thread capture;

  Status write(const std::uint8_t* data, std::size_t n) {
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
    if (!file) return fail("failed to write " + path.string());
    data_bytes += static_cast<std::uint32_t>(n);
    return {};
  }
  void run() {
    std::vector<std::uint8_t> buffer(kChunk);
    while (!stop.load()) {
      auto read = source->read(buffer.data(), buffer.size());
      if (!read) {
        error = read.error();
        return;
      }
      if (auto written = write(buffer.data(), buffer.size()); !written) {
        error = written.error();
        return;
      }
    }
  }
};

class Recorder : public Plugin {
 public:
  explicit Recorder(SourceFactory open_source) : open_source_(std::move(open_source)) {}
  ~Recorder() override {
    std::lock_guard lock(mutex_);
    if (active_) {
      active_->stop = true;
      if (active_->capture.joinable()) active_->capture.join();
    }
  }
  std::string_view name() const override { return "recorder"; }
  void invoke(const AppHandle& app, Invocation call) override {
    answer(call, [&]() -> Reply {
      if (call.command == "start_recording") return start(app);
      if (call.command == "stop_recording") return stop();
      return fail(not_supported(name(), call.command));
    });
  }

 private:
  Reply start(const AppHandle& app) {
    std::lock_guard lock(mutex_);
    if (active_) return fail("Already recording");
    auto data = app.app_data_dir();
    if (!data) return fail(data.error());
    std::error_code ec;
    auto temp = *data / "temp";
    std::filesystem::create_directories(temp, ec);
    if (ec) return fail("failed to create " + temp.string() + ": " + shell::os_error_text(ec));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    auto rec = std::make_unique<Recording>();
    rec->path = temp / ("recording-" + std::to_string(ms) + ".wav");
    auto source = open_source_();
    if (!source) return fail("failed to open the microphone: " + source.error());
    rec->source = std::move(*source);
    rec->file.open(rec->path, std::ios::binary | std::ios::trunc);
    std::string header = wav_header(0);
    rec->file.write(header.data(), static_cast<std::streamsize>(header.size()));
    if (!rec->file) return fail("failed to create " + rec->path.string());
    // The first chunk is read here, so the call resolves once sound is really coming in.
    std::vector<std::uint8_t> first(kChunk);
    auto read = rec->source->read(first.data(), first.size());
    if (!read || !rec->write(first.data(), first.size())) {
      rec->file.close();
      std::filesystem::remove(rec->path, ec);
      return fail("failed to record: " + (read ? std::string("write failed") : read.error()));
    }
    Recording* raw = rec.get();
    rec->capture = std::thread([raw] { raw->run(); });
    active_ = std::move(rec);
    return reply_null();
  }

  Reply stop() {
    std::unique_ptr<Recording> rec;
    {
      std::lock_guard lock(mutex_);
      if (!active_) return fail("Not recording");
      rec = std::move(active_);
    }
    rec->stop = true;
    rec->capture.join();
    rec->source.reset();
    std::string header = wav_header(rec->data_bytes);
    rec->file.seekp(0);
    rec->file.write(header.data(), static_cast<std::streamsize>(header.size()));
    rec->file.close();
    if (!rec->file) return fail("failed to finish " + rec->path.string());
    if (!rec->error.empty()) return fail("recording failed: " + rec->error);
    return json_string(rec->path.string());
  }

  SourceFactory open_source_;
  std::mutex mutex_;
  std::unique_ptr<Recording> active_;
};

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
