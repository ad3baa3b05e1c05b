#pragma once
#include <atomic>

namespace pelmor::shell::gtk {

// At most one modal dialog per window: the open one holds its window's slot until it closes.
// Taken on any thread (a save dialog is asked for on a worker), so a refusal needs no main loop.
class ModalSlot {
 public:
  bool take() { return !held_.exchange(true); }
  void give_back() { held_.store(false); }
  bool held() const { return held_.load(); }

 private:
  std::atomic<bool> held_{false};
};

}  // namespace pelmor::shell::gtk
