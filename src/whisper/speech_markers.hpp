#pragma once
// The speech tools print tags for what is not speech ("[BLANK_AUDIO]", "(music)", "[ Silence ]"):
// they are no words the user said, neither in a recording's transcript nor in the live text.
#include <string>
#include <string_view>

namespace pelmor::whisper {

// Removes every bracketed or parenthesised tag of the tools' kind (a short run of text without
// brackets or line breaks between "[" and "]" or "(" and ")"), innermost first until none is
// left, with the blank it leaves between two words; then trims white space at both ends.
std::string remove_non_speech_markers(std::string_view text);

}  // namespace pelmor::whisper
