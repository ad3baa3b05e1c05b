#pragma once
// The pure text steps applied to each output line of the live tool.
#include <cstddef>
#include <string>
#include <string_view>

namespace pelmor::whisper_stream {

std::string strip_ansi_codes(std::string_view text);
std::string clean_transcription_text(std::string_view text);
std::string merge_stream_text(std::string_view accumulated, std::string_view new_line);
std::string last_words(std::string_view text, std::size_t n);
// What a terminal shows of one line: the text after its last carriage return.
std::string_view visible_line(std::string_view line);

}  // namespace pelmor::whisper_stream
