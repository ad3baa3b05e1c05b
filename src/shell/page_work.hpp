#pragma once
// Work that a page starts and that must not outlive it: the microphone, a live transcription, a
// sound playing. A window's page is replaced by a reload, a navigation or a new web process;
// whatever the page that is gone had started is ended then, and the page that follows can learn
// why it was loaded and what was lost. Every function may be called from any thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/invocation.hpp"

namespace pelmor::shell {

// One document of a window: the shell numbers a window's documents from 1, never again the same.
struct PageRef {
  std::string window_label;
  std::uint64_t number = 0;
  friend bool operator==(const PageRef&, const PageRef&) = default;
};

inline PageRef page_of(const Invocation& call) {
  return {call.window_label, call.page};
}

// Whether work that `owner` started ends when `gone` goes: the same window, and no later page.
bool ends_with(const PageRef& owner, const PageRef& gone);

// Ends what the gone page started and names what was lost with it ("recording"), or nothing.
using PageEndHook = std::function<std::optional<std::string>(const PageRef& gone)>;
// Added once per key, as the quit hooks are: a module's set-up may run more than once in tests.
void add_page_end_hook_once(const void* key, PageEndHook hook);

// Whether `page` is gone: work it asks for after that is refused, since nothing would end it.
bool page_is_gone(const PageRef& page);

// Why a page was replaced, when the shell itself knows: "crashed", "ran out of memory",
// "stopped answering", "was ended", "left the program". A reload or a navigation has none.
struct PageNotice {
  std::optional<std::string> reason;
  std::vector<std::string> lost;  // what the page's work ended, in the hooks' order
};

// The shell's side. The page `gone` is gone: from now on it counts as gone, and the work it
// started is ended by `run` (the shell hands it to a worker, since a hook may wait for a child).
void page_replaced(const PageRef& gone, std::optional<std::string> reason,
                   const std::function<void(std::function<void()>)>& run);
// A reason learnt after the page went (the document that replaced it left the origin).
void note_replacement_reason(const std::string& window_label, std::string reason);

// What the window's current page should be told, once: nothing when its page was not replaced
// since the last time. Waits, up to `wait`, for the hooks still ending the gone page's work.
std::optional<PageNotice> take_page_notice(const std::string& window_label,
                                           std::chrono::milliseconds wait);

// Tests only: forgets every hook, gone page and notice.
void reset_page_work_for_tests();

}  // namespace pelmor::shell
