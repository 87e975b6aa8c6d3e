// The preview server: the connections (libmicrohttpd, one thread polling
// every socket), its checks of each request, and the routes.
#include "preview/preview_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "core/json_read.h"
#include "core/messages.h"
#include "core/parse_error.h"
#include "preview/page_files.h"

namespace preview {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// Threads that run the handlers, so that the polling thread never waits on
// a render. Four: a render, the request cancelling it, and the page's small
// requests beside them.
constexpr int kWorkerThreads = 4;

// The page with its style and script put in place, so that one response
// holds everything and no further file needs the token.
std::string PageText() {
  std::string page(page::IndexHtml());
  auto put = [&page](std::string_view mark, std::string_view text) {
    const size_t at = page.find(mark);
    if (at != std::string::npos) page.replace(at, mark.size(), text);
  };
  put("/*@STYLE@*/", page::PreviewCss());
  put("/*@SCRIPT@*/", page::PreviewJs());
  return page;
}

// Compares without stopping at the first difference, so that the time taken
// says nothing of how much of a guess was right.
bool SameToken(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// One request: what the handlers read of it, and the answer.
struct PreviewServer::Exchange {
  std::string method, path;
  std::map<std::string, std::string> query;    // token, frame
  std::map<std::string, std::string> headers;  // by lower-case name
  std::string body;
  bool answered = false;  // a response is queued, or a worker makes it
  size_t received = 0;    // bytes of the body so far
  bool tooLarge = false;  // the body is past kMaxBody: the rest is dropped

  int status = 200;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> responseHeaders;
  std::string responseBody;

  std::string Header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
  bool HasParam(const std::string& name) const { return query.count(name) != 0; }
  std::string Param(const std::string& name) const {
    auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
  }
  void Content(std::string data, std::string type) {
    responseBody = std::move(data);
    contentType = std::move(type);
  }
};

// A fixed set of threads over one queue. Closed, it takes nothing more and
// its threads end once the queue is empty.
class PreviewServer::Workers {
 public:
  Workers() {
    for (int i = 0; i < kWorkerThreads; ++i) threads_.emplace_back([this] { Run(); });
  }
  ~Workers() { Close(); }

  // False once closed: the caller answers by itself.
  bool Post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
    return true;
  }
  void Close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

 private:
  void Run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return closed_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool closed_ = false;
  std::vector<std::thread> threads_;
};

namespace {

void SendError(PreviewServer::Exchange& ex, int status, const std::string& message) {
  ex.status = status;
  ex.Content(Json{{"error", core::OneLine(message)}}.dump(), "application/json");
}

void SendJson(PreviewServer::Exchange& ex, const OrderedJson& doc) {
  ex.status = 200;
  ex.Content(doc.dump(2), "application/json");
}

// The status for an exception of a request: the request's own fault is a
// 4xx (files outside the allowed folders 403, what the command line calls a
// usage error 400, a file that cannot be read 422); the plug-in's 500.
void SendFailure(PreviewServer::Exchange& ex, const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const RefusedFile& e) {
    SendError(ex, 403, e.what());
  } catch (const OutsideFolders& e) {
    SendError(ex, 403, e.what());
  } catch (const RenderCancelled& e) {
    SendError(ex, 409, e.what());
  } catch (const RenderFailed& e) {
    SendError(ex, 500, e.what());
  } catch (...) {
    const core::ErrorReport report = core::DescribeError(std::current_exception());
    SendError(ex, report.exitCode == core::kExitUsage ? 400 : 422, report.message);
  }
}

// Settings nest five levels at most (keyframes of a point); anything much
// deeper is refused before it is parsed, as copying or printing it could
// recurse as deep as a megabyte of brackets.
constexpr int kMaxBodyDepth = 16;

void CheckDepth(const std::string& text) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxBodyDepth) {
        throw core::UsageError("the request body nests deeper than " +
                               std::to_string(kMaxBodyDepth) + " levels");
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
}

// Read as job files are, so that a key given twice is refused, not taken
// at its last value.
Json BodyJson(const PreviewServer::Exchange& ex) {
  if (ex.body.empty()) return Json::object();
  CheckDepth(ex.body);
  try {
    return core::ParseJsonDocument(ex.body, "the request body");
  } catch (const core::ParseError& e) {
    const std::string what = e.what();
    if (what.find("invalid JSON") == std::string::npos) throw core::UsageError(what);
    throw core::UsageError("the request body is not JSON: " + what.substr(what.find("invalid")));
  }
}

std::optional<int64_t> FrameParam(const PreviewServer::Exchange& ex) {
  if (!ex.HasParam("frame")) return std::nullopt;
  const std::string text = ex.Param("frame");
  try {
    size_t used = 0;
    const long long v = std::stoll(text, &used);
    if (used == text.size()) return v;
  } catch (const std::exception&) {
  }
  throw core::UsageError("frame " + core::Quoted(text) + ": expected a whole number");
}

// The token travels in the page's address: keep it out of referrers and
// caches, and let the page run nothing but its own inline script.
const std::pair<const char*, const char*> kDefaultHeaders[] = {
    {"Cache-Control", "no-store"},
    {"Referrer-Policy", "no-referrer"},
    {"X-Content-Type-Options", "nosniff"},
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
     "img-src blob: data:; connect-src 'self' blob:; form-action 'none'; frame-ancestors 'none'"},
};

// Queues the exchange's answer; its body is moved into the response, not
// copied (a 1080p frame of pixels is 8 MB).
bool Queue(MHD_Connection* connection, PreviewServer::Exchange& ex) {
  auto* body = new std::string(std::move(ex.responseBody));
  MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
      body->size(), body->data(), [](void* cls) { delete static_cast<std::string*>(cls); }, body);
  if (response == nullptr) {
    delete body;
    return false;
  }
  for (const auto& [name, value] : kDefaultHeaders) MHD_add_response_header(response, name, value);
  if (!ex.contentType.empty()) {
    MHD_add_response_header(response, "Content-Type", ex.contentType.c_str());
  }
  for (const auto& [name, value] : ex.responseHeaders) {
    MHD_add_response_header(response, name.c_str(), value.c_str());
  }
  const bool queued =
      MHD_queue_response(connection, static_cast<unsigned>(ex.status), response) == MHD_YES;
  MHD_destroy_response(response);
  ex.answered = queued;
  return queued;
}

// A refused request ends its connection: a stranger keeps none open by
// asking again and again.
MHD_Result Refuse(MHD_Connection* connection, PreviewServer::Exchange& ex, int status,
                  const std::string& message) {
  SendError(ex, status, message);
  ex.responseHeaders.emplace_back("Connection", "close");
  Queue(connection, ex);
  return MHD_YES;
}

int SocketOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  return info ? info->connect_fd : -1;
}

MHD_Result Collect(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* into = static_cast<std::map<std::string, std::string>*>(cls);
  if (key) (*into)[Lower(key)] = value ? value : "";
  return MHD_YES;
}

// The daemon's callback for each request, called when its headers have
// come, for each piece of its body, and at its end.
MHD_Result AccessOrThrow(void* cls, MHD_Connection* connection, const char* url, const char* method,
                         const char* uploadData, size_t* uploadSize, void** context) {
  auto& server = *static_cast<PreviewServer*>(cls);
  auto* ex = static_cast<PreviewServer::Exchange*>(*context);
  if (ex == nullptr) {
    // The headers are in: every check that needs no body is made now, so
    // that a stranger's body is never read.
    ex = new PreviewServer::Exchange;
    *context = ex;
    server.Closed(SocketOf(connection));  // its request came in time
    ex->method = method;
    ex->path = url;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, Collect, &ex->headers);
    for (const char* name : {"token", "frame"}) {
      if (const char* v = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, name)) {
        ex->query[name] = v;
      }
    }
    if (!server.HostAllowed(ex->Header("host"))) {
      return Refuse(connection, *ex, 421,
                    "this server answers to its own address only, not to Host " +
                        core::Quoted(ex->Header("host")));
    }
    std::string given = ex->Param("token");
    if (given.empty()) given = ex->Header("x-preview-token");
    if (!server.TokenGiven(given)) {
      return Refuse(connection, *ex, 403,
                    "missing or wrong token: open the address `fxhost preview` printed");
    }
    // The daemon has refused a length that is not a number.
    const std::string length = ex->Header("content-length");
    unsigned long long declared = 0;
    std::from_chars(length.data(), length.data() + length.size(), declared);
    if (length.size() > 12 || declared > kMaxDroppedBody) {
      return Refuse(connection, *ex, 413,
                    "the request body is larger than " + std::to_string(kMaxBody) + " bytes");
    }
    ex->tooLarge = declared > kMaxBody;
    return MHD_YES;
  }
  if (*uploadSize != 0) {
    // Counted as it comes, so that a chunked body without a length is held
    // to the same bound.
    const size_t n = *uploadSize;
    *uploadSize = 0;
    ex->received += n;
    if (ex->answered) return MHD_YES;
    if (ex->received > kMaxBody) {
      // Dropped as it comes and answered when it has ended (the daemon
      // takes no answer while a body is coming), so that the client, still
      // sending, sees the answer; a body past kMaxDroppedBody ends the
      // connection instead.
      ex->tooLarge = true;
      ex->body.clear();
      ex->body.shrink_to_fit();
      return ex->received > kMaxDroppedBody ? MHD_NO : MHD_YES;
    }
    ex->body.append(uploadData, n);
    return MHD_YES;
  }
  if (ex->answered) return MHD_YES;
  if (ex->tooLarge) {
    return Refuse(connection, *ex, 413,
                  "the request body is larger than " + std::to_string(kMaxBody) + " bytes");
  }
  // Complete: a worker answers while the connection waits, suspended.
  ex->answered = true;
  MHD_suspend_connection(connection);
  const bool posted = server.workers().Post([&server, connection, ex] {
    try {
      if (server.stopping()) {
        SendError(*ex, 503, "the preview is stopping");
      } else {
        server.Handle(*ex);
      }
      Queue(connection, *ex);
    } catch (...) {
      // Out of memory for the answer: the connection ends unanswered.
    }
    MHD_resume_connection(connection);
  });
  if (!posted) {
    MHD_resume_connection(connection);
    SendError(*ex, 503, "the preview is stopping");
    Queue(connection, *ex);
  }
  return MHD_YES;
}

// No exception crosses into the daemon: one (out of memory) closes the
// connection.
MHD_Result Access(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char* uploadData, size_t* uploadSize, void** context) {
  try {
    return AccessOrThrow(cls, connection, url, method, uploadData, uploadSize, context);
  } catch (...) {
    return MHD_NO;
  }
}

void Completed(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
  delete static_cast<PreviewServer::Exchange*>(*context);
  *context = nullptr;
}

void Notify(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
  auto& server = *static_cast<PreviewServer*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    server.Opened(SocketOf(connection));
  } else {
    server.Closed(SocketOf(connection));
  }
}

// The daemon's own messages (a client that hung up, ...) are no news for
// the user.
void Quiet(void*, const char*, va_list) {}

std::string NumericHost(const sockaddr* address, socklen_t size) {
  char host[NI_MAXHOST];
  if (getnameinfo(address, size, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return {};
  return host;
}

bool IsLoopback(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

// Every address `text` stands for; empty when it names none.
std::vector<std::pair<sockaddr_storage, socklen_t>> Resolve(const std::string& text, bool numeric) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | (numeric ? AI_NUMERICHOST : 0);
  addrinfo* found = nullptr;
  std::vector<std::pair<sockaddr_storage, socklen_t>> out;
  if (getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0) return out;
  for (addrinfo* a = found; a; a = a->ai_next) {
    sockaddr_storage s{};
    std::memcpy(&s, a->ai_addr, a->ai_addrlen);
    out.emplace_back(s, a->ai_addrlen);
  }
  freeaddrinfo(found);
  return out;
}

}  // namespace

bool IsLoopbackAddress(const std::string& address) {
  const auto all = Resolve(address, address != "localhost");
  return !all.empty() && std::all_of(all.begin(), all.end(), [](const auto& a) {
    return IsLoopback(reinterpret_cast<const sockaddr*>(&a.first));
  });
}

std::string RandomToken() {
  std::random_device source;
  std::string token;
  const char* digits = "0123456789abcdef";
  for (int i = 0; i < 4; ++i) {
    uint32_t word = source();
    for (int j = 0; j < 8; ++j, word >>= 4) token += digits[word & 15];
  }
  return token;
}

PreviewServer::PreviewServer(PreviewSession& session, std::string token)
    : session_(session), token_(std::move(token)), page_(PageText()) {}

PreviewServer::~PreviewServer() {
  if (workers_) workers_->Close();
  if (daemon_) MHD_stop_daemon(daemon_);
  if (listenFd_ >= 0) ::close(listenFd_);
}

bool PreviewServer::HostAllowed(const std::string& host) const {
  // "name:port" or "[v6]:port"; the port is always given, as browsers do
  // for a port other than 80.
  const size_t colon = host.rfind(':');
  if (colon == std::string::npos || host.substr(colon + 1) != port_) return false;
  std::string name = Lower(host.substr(0, colon));
  if (hostNames_.count(name)) return true;
  if (!anyAddress_) return false;
  // Bound to every address: any address in numbers names this machine, and
  // a rebinding page can only send a name.
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, name.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

bool PreviewServer::TokenGiven(const std::string& token) const { return SameToken(token, token_); }

void PreviewServer::Opened(int fd) {
  if (fd < 0) return;
  std::lock_guard lock(openMutex_);
  waiting_[fd] = Clock::now();
}

void PreviewServer::Closed(int fd) {
  std::lock_guard lock(openMutex_);
  waiting_.erase(fd);
}

void PreviewServer::Reap() {
  // The daemon closes a socket after telling Closed(), which takes the same
  // lock: a socket in the map is still the connection's own.
  const Clock::time_point limit = Clock::now() - std::chrono::seconds(kRequestSeconds);
  std::lock_guard lock(openMutex_);
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (it->second < limit) {
      ::shutdown(it->first, SHUT_RDWR);
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
}

void PreviewServer::Handle(Exchange& ex) {
  const std::string& path = ex.path;
  const bool get = ex.method == "GET" || ex.method == "HEAD";
  const bool post = ex.method == "POST";
  try {
    if (get && path == "/") {
      ex.Content(page_, "text/html; charset=utf-8");
    } else if (get && path == "/api/params") {
      SendJson(ex, session_.Params(FrameParam(ex)));
    } else if (get && path == "/api/job") {
      SendJson(ex, session_.Job());
      ex.responseHeaders.emplace_back("Content-Disposition",
                                      "attachment; filename=\"preview_job.json\"");
    } else if (post && path == "/api/masks") {
      SendJson(ex, session_.MaskShapes(BodyJson(ex)));
    } else if (get && path == "/api/input") {
      const std::optional<int64_t> frame = FrameParam(ex);
      std::lock_guard lock(renderMutex_);
      ex.Content(session_.InputPng(frame), "image/png");
    } else if (post && path == "/api/render") {
      // Only the newest request is worth rendering: the one running is
      // cancelled, and one that was overtaken while it waited for the
      // render before it is answered at once.
      const uint64_t ticket = ++latestRender_;
      session_.Cancel();
      const Json body = BodyJson(ex);
      const Transport transport =
          ex.Header("accept").find("application/octet-stream") != std::string::npos
              ? Transport::kPixels
              : Transport::kPng;
      std::lock_guard lock(renderMutex_);
      PreviewRender r = session_.Render(
          body, transport, [&] { return stopping() || ticket != latestRender_.load(); });
      char ms[32];
      std::snprintf(ms, sizeof ms, "%.1f", r.renderMs);
      ex.responseHeaders = {
          {"X-Render-Ms", ms},
          {"X-Render-Frame", std::to_string(r.frame)},
          {"X-Render-Size", std::to_string(r.width) + "x" + std::to_string(r.height)}};
      ex.status = 200;
      if (transport == Transport::kPixels) {
        ex.responseHeaders.insert(ex.responseHeaders.end(),
                                  {{"X-Image-Width", std::to_string(r.width)},
                                   {"X-Image-Height", std::to_string(r.height)},
                                   {"X-Image-Format", r.format}});
        ex.Content(std::move(r.body), "application/octet-stream");
      } else {
        ex.Content(std::move(r.body), "image/png");
      }
    } else {
      SendError(ex, 404, "no such address: " + ex.method + " " + path);
    }
  } catch (...) {
    SendFailure(ex, std::current_exception());
  }
}

int PreviewServer::Bind(const std::string& address, int port) {
  const std::string where =
      "cannot serve on " + address + (port ? " port " + std::to_string(port) : "");
  const auto all = Resolve(address, false);
  if (all.empty()) throw core::Failure(where + ": no such address");
  auto [storage, size] = all.front();
  auto* sa = reinterpret_cast<sockaddr*>(&storage);
  if (sa->sa_family == AF_INET) {
    reinterpret_cast<sockaddr_in*>(sa)->sin_port = htons(static_cast<uint16_t>(port));
  } else {
    reinterpret_cast<sockaddr_in6*>(sa)->sin6_port = htons(static_cast<uint16_t>(port));
  }
  const int fd = ::socket(sa->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw core::Failure(where + ": " + std::strerror(errno));
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, sa, size) != 0 || ::listen(fd, 128) != 0) {
    const int saved = errno;
    ::close(fd);
    throw core::Failure(where + ": " +
                        (saved == EADDRINUSE ? "the port is taken"
                                             : std::string("the address is not this machine's (") +
                                                   std::strerror(saved) + ")"));
  }
  socklen_t got = sizeof storage;
  ::getsockname(fd, sa, &got);
  listenFd_ = fd;
  address_ = NumericHost(sa, got);
  const int bound =
      ntohs(sa->sa_family == AF_INET ? reinterpret_cast<sockaddr_in*>(sa)->sin_port
                                     : reinterpret_cast<sockaddr_in6*>(sa)->sin6_port);
  port_ = std::to_string(bound);
  const bool v6 = sa->sa_family == AF_INET6;
  hostNames_ = {"localhost",
                "127.0.0.1",
                "[::1]",
                Lower(address),
                v6 ? "[" + Lower(address_) + "]" : address_,
                address.find(':') != std::string::npos ? "[" + Lower(address) + "]" : ""};
  hostNames_.erase("");
  anyAddress_ = address_ == "0.0.0.0" || address_ == "::";
  return bound;
}

bool PreviewServer::Serve() {
  if (listenFd_ < 0) return false;
  // Room for every connection allowed, where the system's soft limit on
  // open files (often 1,024) is lower and its hard limit allows.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < kMaxConnections + 256) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, kMaxConnections + 256);
    setrlimit(RLIMIT_NOFILE, &files);
  }
  workers_ = std::make_unique<Workers>();
  daemon_ = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG, 0, nullptr,
      nullptr, &Access, this, MHD_OPTION_LISTEN_SOCKET, listenFd_, MHD_OPTION_CONNECTION_LIMIT,
      kMaxConnections, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
      MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_NOTIFY_COMPLETED, &Completed, this,
      MHD_OPTION_NOTIFY_CONNECTION, &Notify, this, MHD_OPTION_EXTERNAL_LOGGER, &Quiet, nullptr,
      MHD_OPTION_END);
  if (daemon_ == nullptr) return false;
  listenFd_ = -1;  // the daemon's now
  {
    std::unique_lock lock(stopMutex_);
    while (!stopAsked_) {
      stopWake_.wait_for(lock, std::chrono::seconds(1));
      if (!stopAsked_) Reap();
    }
  }
  // Every suspended connection is answered (503 for those not begun) before
  // the daemon goes, which may not stop while one waits.
  stopping_ = true;
  session_.Cancel();
  workers_->Close();
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  return true;
}

void PreviewServer::Stop() {
  stopping_ = true;
  session_.Cancel();
  {
    std::lock_guard lock(stopMutex_);
    stopAsked_ = true;
  }
  stopWake_.notify_all();
}

}  // namespace preview
