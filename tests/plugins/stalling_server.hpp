#pragma once
// HTTPS servers on the loopback interface that stop answering at one point each, for the
// client's time limits. Each serves connections one after another until it is destroyed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelmor::testing {

// A throwaway certificate for 127.0.0.1, trusted only by the tests that name its file.
inline bool make_loopback_certificate(const std::string& cert, const std::string& key) {
  std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
      "subjectAltName=IP:127.0.0.1 -keyout '" +
      key + "' -out '" + cert + "' 2>/dev/null";
  return std::system(make.c_str()) == 0;
}

enum class Stall {
  connection,  // the TCP connection never completes: the listen queue is full
  handshake,   // connected, but the TLS handshake is never answered
  response,    // the request is read and nothing is sent back
  body,        // the head and 100 of 1,000 body bytes are sent, then nothing
  trickle,     // one body byte every 10 ms, endlessly
};

class StallingServer {
 public:
  // cert and key: PEM files of a certificate for 127.0.0.1 that the client trusts.
  StallingServer(Stall stall, const std::string& cert, const std::string& key) : stall_(stall) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, stall == Stall::connection ? 0 : 8);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (stall == Stall::connection) {
      // With a backlog of 0 one waiting connection fills the queue; the kernel then drops
      // every further SYN, so a client's connect waits as for a host that never answers.
      for (int i = 0; i < 2; ++i) {
        int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers_.push_back(filler);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return;
    }
    if (stall == Stall::handshake) return;  // connections wait in the queue, never accepted
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(ctx_, cert.c_str());
    SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM);
    thread_ = std::thread([this] { serve(); });
  }
  ~StallingServer() {
    {
      std::lock_guard lock(m_);
      stopping_ = true;
    }
    wake_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
    for (int fd : fillers_) ::close(fd);
    if (ctx_) SSL_CTX_free(ctx_);
  }
  StallingServer(const StallingServer&) = delete;
  StallingServer& operator=(const StallingServer&) = delete;

  std::string url(const std::string& path = "/latest.json") const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void serve() {
    // A client that gives up closes its end while a trickle writes to it.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) answer(ssl);
      SSL_free(ssl);
      ::close(fd);
      std::lock_guard lock(m_);
      if (stopping_) return;
    }
  }
  // Waits as the stall asks, until the client is gone or the server stops.
  void answer(SSL* ssl) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    auto send = [&](const std::string& bytes) {
      return SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) > 0;
    };
    if (stall_ == Stall::body) {
      send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'b'));
    } else if (stall_ == Stall::trickle) {
      if (!send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n")) return;
      std::unique_lock lock(m_);
      while (!stopping_) {
        lock.unlock();
        if (!send("t")) return;
        lock.lock();
        wake_.wait_for(lock, std::chrono::milliseconds(10));
      }
      return;
    }
    std::unique_lock lock(m_);
    wake_.wait(lock, [&] { return stopping_; });
  }

  Stall stall_;
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
  SSL_CTX* ctx_ = nullptr;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

}  // namespace pelmor::testing
