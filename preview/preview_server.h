// The preview's HTTP server: the page and the JSON interface described in
// docs/fxhost_preview.md, for one PreviewSession.
//
// Every request must carry the server's token (the "token" query parameter
// or an X-Preview-Token header); without it the answer is 403. Bodies over
// kMaxBody bytes are refused (413). Renders run one at a time; a newer
// render request cancels the one running and the ones waiting, which are
// answered 409.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "preview/preview_session.h"

namespace httplib {
class Server;
}

namespace preview {

constexpr size_t kMaxBody = 1 << 20;

class PreviewServer {
 public:
  PreviewServer(PreviewSession& session, std::string token);
  ~PreviewServer();
  PreviewServer(const PreviewServer&) = delete;
  PreviewServer& operator=(const PreviewServer&) = delete;

  // Binds `address` on `port` (0: a free port) and returns the port.
  // Throws ToolError naming the address when it cannot.
  int Bind(const std::string& address, int port);
  // Serves until Stop(); returns false if the server failed.
  bool Serve();
  // From any thread.
  void Stop();

 private:
  void AddRoutes();

  PreviewSession& session_;
  std::string token_;
  std::unique_ptr<httplib::Server> server_;
  std::mutex renderMutex_;
  std::atomic<uint64_t> latestRender_{0};
};

// 32 hexadecimal digits from the system's random source.
std::string RandomToken();

}  // namespace preview
