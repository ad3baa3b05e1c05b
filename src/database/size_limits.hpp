#pragma once
// The most a stored text may hold. Far above what a person speaks or a composition holds (an
// hour of speech is some 60 KB of text, a song's code a few KB), and low enough that no stored
// row can freeze a screen that shows it or a reply that carries it.
#include <cstddef>
#include <string_view>

#include "shell/result.hpp"

namespace pelmor::database {

inline constexpr std::size_t kMaxTranscriptBytes = 1024 * 1024;
inline constexpr std::size_t kMaxSongCodeBytes = 1024 * 1024;

// "Transcript too long: 52428800 bytes (the limit is 1 MiB)"; nothing when it fits.
Status check_transcript_size(std::string_view text);
Status check_song_code_size(std::string_view code);

}  // namespace pelmor::database
