// The preview's HTTP server: the page and the JSON interface described in
// docs/fxhost_preview.md, for one PreviewSession.
//
// A request must name this server in its Host header (421 otherwise: a page
// of another site reaching it by DNS rebinding names that site) and carry
// the server's token (the "token" query parameter or an X-Preview-Token
// header; 403 otherwise); both are checked when its headers have arrived,
// before any body is read. Bodies over kMaxBody bytes are refused (413).
// Renders run one at a time; a newer render request cancels the one running
// and the ones waiting, which are answered 409.
//
// Strangers cannot stall it: one thread waits on every socket at once, so an
// idle or slow connection holds no thread, and each connection's request
// line and headers must fit in kConnectionMemory bytes, arrive with no pause
// longer than kIdleSeconds and complete within kRequestSeconds. Handlers run
// on a few worker threads of their own.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "preview/preview_session.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace preview {

constexpr size_t kMaxBody = 1 << 20;
// A larger body of a token holder is read and dropped up to this size, so
// that the client sees the 413; beyond it the connection is closed.
constexpr size_t kMaxDroppedBody = 16 << 20;
// Open connections at most; more are closed as they arrive.
constexpr unsigned kMaxConnections = 1000;
// Each connection's buffer for its request line and headers.
constexpr size_t kConnectionMemory = 32 << 10;
// A connection silent this long is closed.
constexpr unsigned kIdleSeconds = 10;
// A request whose headers have not all come this long after its connection
// opened is closed, however steadily they trickle in.
constexpr unsigned kRequestSeconds = 30;

// Whether a numeric address (any form the system's parser takes: "127.1",
// "::1", "::ffff:127.0.0.1") or "localhost" is this machine's loopback.
bool IsLoopbackAddress(const std::string& address);

class PreviewServer {
 public:
  PreviewServer(PreviewSession& session, std::string token);
  ~PreviewServer();
  PreviewServer(const PreviewServer&) = delete;
  PreviewServer& operator=(const PreviewServer&) = delete;

  // Binds `address` on `port` (0: a free port) and returns the port.
  // Throws ToolError naming the address when it cannot. Connections are
  // taken from then on and served once Serve() runs.
  int Bind(const std::string& address, int port);
  // The bound address in numeric form ("127.0.0.1", "::1").
  const std::string& address() const noexcept { return address_; }
  // Serves until Stop(); returns false if the server failed.
  bool Serve();
  // From any thread; cancels a running render.
  void Stop();

  // For the daemon's callbacks.
  struct Exchange;
  class Workers;
  bool HostAllowed(const std::string& host) const;
  bool TokenGiven(const std::string& token) const;
  void Handle(Exchange& exchange);
  bool stopping() const noexcept { return stopping_.load(); }
  Workers& workers() { return *workers_; }
  void Opened(int fd);
  void Closed(int fd);

 private:
  void Reap();

  PreviewSession& session_;
  std::string token_;
  std::string page_;
  int listenFd_ = -1;
  std::string address_;
  std::string port_;
  std::set<std::string> hostNames_;  // lower case, without the port
  bool anyAddress_ = false;          // bound to every address: any numeric host
  MHD_Daemon* daemon_ = nullptr;
  std::unique_ptr<Workers> workers_;

  std::mutex stopMutex_;
  std::condition_variable stopWake_;
  bool stopAsked_ = false;
  std::atomic<bool> stopping_{false};

  // Connections whose request has not come yet, by socket, with the time
  // they opened; the reaper shuts down those past kRequestSeconds.
  std::mutex openMutex_;
  std::map<int, std::chrono::steady_clock::time_point> waiting_;

  std::mutex renderMutex_;
  std::atomic<uint64_t> latestRender_{0};
};

// 32 hexadecimal digits from the system's random source.
std::string RandomToken();

}  // namespace preview
