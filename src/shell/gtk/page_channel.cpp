/*
 * Gathers reply and event frames for one view into one buffer and sends them to the page as a
 * single message tagged with the current document. Each new or ended page bumps the page counter,
 * so replies stamped for an older page are dropped. While held_ is above zero, flushing waits for
 * release; otherwise added queues one flush behind pending page work.
 */
#include "shell/gtk/page_channel.hpp"

#include "shell/bridge_script.hpp"
#include "shell/gtk/main_thread.hpp"

namespace pelmor::shell::gtk {

void PageChannel::forget() {
  view_ = nullptr;
  frames_.clear();
}

void PageChannel::page_ended() {
  ++page_;
  document_ = 0;
  greeted = false;
  frames_.clear();
}

bool PageChannel::new_document(std::uint64_t document) {
  // Document 0 means none was loaded, so a nonzero previous document means this one replaces a
  // page.
  bool replaced = document_ != 0;
  ++page_;
  document_ = document;
  frames_.clear();
  return replaced;
}

void PageChannel::add_reply(std::uint64_t page, std::string_view id, const Reply& answer) {
  if (page != page_) return;
  if (answer) {
    append_frame(frames_, id, "1", *answer);
  } else {
    append_frame(frames_, id, "", encode_failure(answer.error()));
  }
  added();
}

void PageChannel::add_reply_text(std::uint64_t page, std::string_view id, std::string_view text) {
  if (page != page_) return;
  append_frame(frames_, id, "", text);
  added();
}

void PageChannel::add_event(std::string_view frame_text) {
  append_frame(frames_, kEventFrame, "", frame_text);
  added();
}

void PageChannel::release() {
  if (--held_ == 0) flush();
}

void PageChannel::added() {
  // The flag lets every frame added before the queued flush runs go out with it.
  if (held_ > 0 || flush_queued_) return;
  flush_queued_ = true;
  // Behind the page work already queued: what arrives in one batch goes out in one message.
  post_page_work([self = shared_from_this()] {
    self->flush_queued_ = false;
    self->flush();
  });
}

void PageChannel::flush() {
  if (frames_.empty()) return;
  if (!view_ || !greeted) {
    frames_.clear();
    return;
  }
  // Moved to the heap so the variant owns the bytes without a copy and deletes the string when
  // released.
  auto* text = new std::string(std::move(frames_));
  frames_.clear();
  GVariant* frames = g_variant_new_from_data(
      G_VARIANT_TYPE_BYTESTRING, text->data(), text->size(), TRUE,
      [](gpointer p) { delete static_cast<std::string*>(p); }, text);
  // The extension drops a message for a document other than the one it holds now.
  GVariant* body = g_variant_new("(t@ay)", document_, frames);
  webkit_web_view_send_message_to_page(
      view_, webkit_user_message_new(std::string(kPageMessage).c_str(), body), nullptr, nullptr,
      nullptr);
}

}  // namespace pelmor::shell::gtk
