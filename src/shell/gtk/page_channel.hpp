#pragma once
// The way back to one page: the replies and events bound for it, gathered as frames and sent as
// one user message to its web process. Each piece is added by page work, in the order that work
// was posted, so the page sees a body's events before its reply and the replies in their order.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "shell/invocation.hpp"

namespace pelmor::shell::gtk {

class PageChannel : public std::enable_shared_from_this<PageChannel> {
 public:
  // Main thread only, every member.
  void attach(WebKitWebView* view) { view_ = view; }
  // The view is gone: what is added from now on is dropped.
  void forget();

  // The page a call came from: each document of the main frame (a reload, a navigation, a new
  // web process) is a new one, whose call ids start again from 1, so a reply is taken only for
  // the page that made its call.
  std::uint64_t page() const { return page_; }
  // The view's web process ended: what waits for the old page is dropped, and so is everything
  // added until the new web process greets.
  void page_ended();
  // The extension counted a new document of the main frame; what waits for the page before it is
  // dropped. True when that document replaced one of the same web process.
  bool new_document(std::uint64_t document);

  // A call's reply: "1" + its JSON, or its error as encode_failure writes it.
  void add_reply(std::uint64_t page, std::string_view id, const Reply& answer);
  // A reply already in the page's form ("1..." or "0...", or "" for none the page can read).
  void add_reply_text(std::uint64_t page, std::string_view id, std::string_view text);
  void add_event(std::string_view frame_text);

  // While held (the calls of one message are routed), additions wait and go out together at
  // the release.
  void hold() { ++held_; }
  void release();

  // The extension greeted this view's page.
  bool greeted = false;

 private:
  void added();
  void flush();

  WebKitWebView* view_ = nullptr;
  std::uint64_t page_ = 0;
  std::uint64_t document_ = 0;  // the extension's number for the current document; 0 for none
  std::string frames_;
  int held_ = 0;
  bool flush_queued_ = false;
};

}  // namespace pelmor::shell::gtk
