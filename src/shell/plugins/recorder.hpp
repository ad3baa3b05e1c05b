#pragma once
// The microphone recorder: the default input device to a 16 kHz, 16-bit mono WAV file in the
// data folder's "temp".
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/plugin.hpp"

namespace pelmor::shell::plugins {

inline constexpr std::uint32_t kRecordRate = 16000;
inline constexpr std::uint16_t kRecordChannels = 1;
inline constexpr std::uint16_t kRecordBits = 16;
// Emitted with {"recording": true|false} whenever the recorder starts or stops.
inline constexpr const char* kRecorderStateEvent = "recorder-state";

// The 44-byte header of a PCM WAV file holding data_bytes of samples.
std::string wav_header(std::uint32_t data_bytes, std::uint32_t rate = kRecordRate,
                       std::uint16_t channels = kRecordChannels, std::uint16_t bits = kRecordBits);

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Blocks until the buffer is full of signed 16-bit little-endian samples.
  virtual Status read(std::uint8_t* buffer, std::size_t bytes) = 0;
};

// Opens the capture stream; the default is PulseAudio's default source.
using SourceFactory = std::function<Result<std::unique_ptr<AudioSource>>()>;
Result<std::unique_ptr<AudioSource>> open_pulse_source();

std::unique_ptr<Plugin> make_recorder(SourceFactory open_source = &open_pulse_source);

}  // namespace pelmor::shell::plugins
