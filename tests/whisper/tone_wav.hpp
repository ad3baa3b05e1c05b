#pragma once
// A 440 Hz tone as a WAV file's bytes, 16 kHz mono 16-bit: what the speech tools take.
#include <cmath>
#include <cstdint>
#include <string>

namespace pelmor::testing {

inline std::string tone_wav(int seconds) {
  std::string data;
  for (int i = 0; i < 16000 * seconds; ++i) {
    int v = static_cast<int>(8000 * std::sin(2 * M_PI * 440 * i / 16000.0));
    data += static_cast<char>(v & 0xff);
    data += static_cast<char>((v >> 8) & 0xff);
  }
  auto le = [](std::uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
  };
  return "RIFF" + le(36 + data.size(), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
         le(16000, 4) + le(32000, 4) + le(2, 2) + le(16, 2) + "data" + le(data.size(), 4) + data;
}

}  // namespace pelmor::testing
