#pragma once
// The most a stored text may hold. Far above what a person speaks or a composition holds (an
// hour of speech is some 60 KB of text, a song's code a few KB, its title a few words), and low
// enough that no stored row can freeze a screen that shows it or a reply that carries it. Rows
// stored before a limit existed are still read as they are.
#include <cstddef>
#include <string_view>

#include "foundation/result.hpp"

namespace pelmor::database {

inline constexpr std::size_t kMaxTranscriptBytes = 1024 * 1024;
inline constexpr std::size_t kMaxSongCodeBytes = 1024 * 1024;
// A title is one line in the track list and the header, an explanation two in the versions.
inline constexpr std::size_t kMaxSongTitleBytes = 1024;
inline constexpr std::size_t kMaxExplanationBytes = 64 * 1024;
// Change marks describe the version's code, so they grow with it: a mark of every line with a
// changed stretch or two is some three bytes per byte of code.
inline constexpr std::size_t kChangeMarksBaseBytes = 64 * 1024;
inline constexpr std::size_t kChangeMarksBytesPerCodeByte = 8;

// "Transcript too long: 52428800 bytes (the limit is 1 MiB)"; nothing when it fits.
Status check_transcript_size(std::string_view text);
Status check_song_code_size(std::string_view code);
Status check_song_title_size(std::string_view title);
Status check_explanation_size(std::string_view explanation);
// The limit for change marks of `code`; the text says it.
std::size_t max_change_marks_bytes(std::string_view code);
Status check_change_marks_size(std::string_view diff_json, std::string_view code);

}  // namespace pelmor::database
