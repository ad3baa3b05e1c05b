/*
 * Owns one descriptor and closes it on destruction or move assignment. A move hands it over and
 * leaves the source at -1, so a negative value means there is nothing to close.
 */
#pragma once
// A file descriptor closed when it goes out of scope.
#include <unistd.h>

#include <utility>

namespace pelmor::foundation {

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  // After this the caller owns the descriptor and must close it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace pelmor::foundation
