/*
 * Keeps one process-wide record, under one mutex, of each window's highest gone page number, the
 * notice for its next page and how many hook runs are still ending work. page_replaced raises the
 * gone mark and copies the hooks under the lock, then hands the run of those hooks to the caller's
 * runner. Each run adds what was lost and wakes take_page_notice, which waits for pending runs
 * before handing the notice out once.
 */
#include "shell/page_work.hpp"

#include <condition_variable>
#include <map>
#include <mutex>

namespace pelmor::shell {

namespace {

struct Hook {
  const void* key;
  PageEndHook run;
};

struct WindowPages {
  std::uint64_t gone = 0;  // every page numbered up to this one is gone
  std::optional<PageNotice> notice;
  int ending = 0;  // hook runs still under way for this window
};

struct PageWork {
  std::mutex m;
  std::condition_variable ended;
  std::vector<Hook> hooks;
  std::map<std::string, WindowPages, std::less<>> windows;
};

// Never destroyed: a worker may still end a page's work while the process exits.
PageWork& state() {
  static auto* work = new PageWork;
  return *work;
}

}  // namespace

bool ends_with(const PageRef& owner, const PageRef& gone) {
  // Owner {"main", 3} ends with gone {"main", 5}; owner {"main", 6} does not.
  return owner.window_label == gone.window_label && owner.number <= gone.number;
}

void add_page_end_hook_once(const void* key, PageEndHook hook) {
  PageWork& work = state();
  std::lock_guard lock(work.m);
  for (const Hook& held : work.hooks)
    if (held.key == key) return;
  work.hooks.push_back({key, std::move(hook)});
}

bool page_is_gone(const PageRef& page) {
  PageWork& work = state();
  std::lock_guard lock(work.m);
  auto it = work.windows.find(page.window_label);
  // A window with no record has no gone page.
  return it != work.windows.end() && page.number <= it->second.gone;
}

void page_replaced(const PageRef& gone, std::optional<std::string> reason,
                   const std::function<void(std::function<void()>)>& run) {
  PageWork& work = state();
  std::vector<Hook> hooks;
  {
    std::lock_guard lock(work.m);
    WindowPages& pages = work.windows[gone.window_label];
    // An older gone number that arrives late never lowers the mark.
    pages.gone = std::max(pages.gone, gone.number);
    if (!pages.notice) pages.notice.emplace();
    // A missing reason keeps whatever reason was already noted.
    if (reason) pages.notice->reason = std::move(reason);
    ++pages.ending;
    // The hooks are copied so they run without the lock held; a hook added after this point does
    // not run for this page.
    hooks = work.hooks;
  }
  run([gone, hooks = std::move(hooks)] {
    std::vector<std::string> lost;
    for (const Hook& hook : hooks)
      if (auto what = hook.run(gone)) lost.push_back(std::move(*what));
    PageWork& work = state();
    std::lock_guard lock(work.m);
    WindowPages& pages = work.windows[gone.window_label];
    if (!pages.notice) pages.notice.emplace();
    for (auto& what : lost) pages.notice->lost.push_back(std::move(what));
    // Decremented only after the lost items are added, so a waiter that sees ending reach 0 also
    // sees every lost item.
    --pages.ending;
    work.ended.notify_all();
  });
}

void note_replacement_reason(const std::string& window_label, std::string reason) {
  PageWork& work = state();
  std::lock_guard lock(work.m);
  WindowPages& pages = work.windows[window_label];
  if (!pages.notice) pages.notice.emplace();
  pages.notice->reason = std::move(reason);
}

std::optional<PageNotice> take_page_notice(const std::string& window_label,
                                           std::chrono::milliseconds wait) {
  PageWork& work = state();
  std::unique_lock lock(work.m);
  auto it = work.windows.find(window_label);
  if (it == work.windows.end()) return std::nullopt;
  // The map's nodes stay put, so the entry outlives the wait.
  WindowPages& pages = it->second;
  // After the wait runs out the notice is taken anyway, and items from hook runs still under way
  // are left out.
  work.ended.wait_for(lock, wait, [&] { return pages.ending == 0; });
  // Exchanged for nothing, so each notice is given only once.
  return std::exchange(pages.notice, std::nullopt);
}

void reset_page_work_for_tests() {
  PageWork& work = state();
  std::lock_guard lock(work.m);
  work.hooks.clear();
  work.windows.clear();
}

}  // namespace pelmor::shell
