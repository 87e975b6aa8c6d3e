// Routes of the preview server.
#include "preview/preview_server.h"

#include <httplib.h>

#include <cstdio>
#include <random>

#include "core/messages.h"
#include "preview/page_files.h"

namespace preview {

using core::DescribeError;

using core::ErrorReport;
using core::Failure;
using core::kExitUsage;
using core::OneLine;
using core::Quoted;
using core::UsageError;

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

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

void SendError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(Json{{"error", OneLine(message)}}.dump(), "application/json");
}

void SendJson(httplib::Response& res, const OrderedJson& doc) {
  res.status = 200;
  res.set_content(doc.dump(2), "application/json");
}

// The status for an exception of a request: the request's own fault is a
// 4xx (files outside the allowed folders 403, what the command line calls a
// usage error 400, a file that cannot be read 422); the plug-in's 500.
void SendFailure(httplib::Response& res, const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const RefusedFile& e) {
    SendError(res, 403, e.what());
  } catch (const RenderFailed& e) {
    SendError(res, 500, e.what());
  } catch (...) {
    const ErrorReport report = DescribeError(std::current_exception());
    SendError(res, report.exitCode == kExitUsage ? 400 : 422, report.message);
  }
}

// Settings nest five levels at most (keyframes of a point); anything much
// deeper is refused while it is read, before copying or printing it could
// recurse as deep as a megabyte of brackets.
constexpr int kMaxBodyDepth = 16;

Json BodyJson(const httplib::Request& req) {
  if (req.body.empty()) return Json::object();
  const Json::parser_callback_t depthLimit = [](int depth, Json::parse_event_t, Json&) {
    if (depth > kMaxBodyDepth) {
      throw UsageError("the request body nests deeper than " + std::to_string(kMaxBodyDepth) +
                       " levels");
    }
    return true;
  };
  try {
    return Json::parse(req.body, depthLimit);
  } catch (const Json::parse_error& e) {
    throw UsageError(std::string("the request body is not JSON: ") + e.what());
  }
}

std::optional<int64_t> FrameParam(const httplib::Request& req) {
  if (!req.has_param("frame")) return std::nullopt;
  const std::string text = req.get_param_value("frame");
  try {
    size_t used = 0;
    const long long v = std::stoll(text, &used);
    if (used == text.size()) return v;
  } catch (const std::exception&) {
  }
  throw UsageError("frame " + Quoted(text) + ": expected a whole number");
}

}  // namespace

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
    : session_(session), token_(std::move(token)), server_(std::make_unique<httplib::Server>()) {
  server_->set_payload_max_length(kMaxBody);
  // The token travels in the page's address: keep it out of referrers and
  // caches, and let the page run nothing but its own inline script.
  server_->set_default_headers({
      {"Cache-Control", "no-store"},
      {"Referrer-Policy", "no-referrer"},
      {"X-Content-Type-Options", "nosniff"},
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
       "img-src blob: data:; connect-src 'self' blob:; form-action 'none'; frame-ancestors 'none'"},
  });
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    std::string given = req.get_param_value("token");
    if (given.empty()) given = req.get_header_value("X-Preview-Token");
    if (!SameToken(given, token_)) {
      SendError(res, 403, "missing or wrong token: open the address `fxhost preview` printed");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Statuses the library answers by itself (413, 404, ...) get a JSON
  // message too.
  server_->set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    if (res.status == 413) {
      SendError(res, 413, "the request body is larger than " + std::to_string(kMaxBody) + " bytes");
    } else if (res.status == 404) {
      SendError(res, 404, "no such address: " + req.method + " " + req.path);
    } else {
      SendError(res, res.status,
                "the request cannot be served (HTTP " + std::to_string(res.status) + ")");
    }
  });
  server_->set_exception_handler([](const httplib::Request&, httplib::Response& res,
                                    const std::exception_ptr& error) { SendFailure(res, error); });
  AddRoutes();
}

PreviewServer::~PreviewServer() = default;

void PreviewServer::AddRoutes() {
  const std::string page = PageText();
  server_->Get("/", [page](const httplib::Request&, httplib::Response& res) {
    res.set_content(page, "text/html; charset=utf-8");
  });
  server_->Get("/api/params", [this](const httplib::Request& req, httplib::Response& res) {
    try {
      SendJson(res, session_.Params(FrameParam(req)));
    } catch (...) {
      SendFailure(res, std::current_exception());
    }
  });
  server_->Get("/api/job", [this](const httplib::Request&, httplib::Response& res) {
    SendJson(res, session_.Job());
    res.set_header("Content-Disposition", "attachment; filename=\"preview_job.json\"");
  });
  server_->Post("/api/masks", [this](const httplib::Request& req, httplib::Response& res) {
    try {
      SendJson(res, session_.MaskShapes(BodyJson(req)));
    } catch (...) {
      SendFailure(res, std::current_exception());
    }
  });
  server_->Get("/api/input", [this](const httplib::Request& req, httplib::Response& res) {
    try {
      const std::optional<int64_t> frame = FrameParam(req);
      std::lock_guard lock(renderMutex_);
      res.set_content(session_.InputPng(frame), "image/png");
    } catch (...) {
      SendFailure(res, std::current_exception());
    }
  });
  server_->Post("/api/render", [this](const httplib::Request& req, httplib::Response& res) {
    // Only the newest request is worth rendering: the one running is
    // cancelled, and one that was overtaken while it waited for the render
    // before it is answered at once.
    const uint64_t ticket = ++latestRender_;
    session_.Cancel();
    try {
      const Json body = BodyJson(req);
      const Transport transport =
          req.get_header_value("Accept").find("application/octet-stream") != std::string::npos
              ? Transport::kPixels
              : Transport::kPng;
      std::lock_guard lock(renderMutex_);
      PreviewRender r =
          session_.Render(body, transport, [&] { return ticket != latestRender_.load(); });
      char ms[32];
      std::snprintf(ms, sizeof ms, "%.1f", r.renderMs);
      res.set_header("X-Render-Ms", ms);
      res.set_header("X-Render-Frame", std::to_string(r.frame));
      res.set_header("X-Render-Size", std::to_string(r.width) + "x" + std::to_string(r.height));
      res.status = 200;
      if (transport == Transport::kPixels) {
        res.set_header("Content-Type", "application/octet-stream");
        res.set_header("X-Image-Width", std::to_string(r.width));
        res.set_header("X-Image-Height", std::to_string(r.height));
        res.set_header("X-Image-Format", r.format);
      } else {
        res.set_header("Content-Type", "image/png");
      }
      // Moved, not copied: a 1080p frame of pixels is 8 MB.
      res.body = std::move(r.body);
    } catch (const RenderCancelled& e) {
      SendError(res, 409, e.what());
    } catch (...) {
      SendFailure(res, std::current_exception());
    }
  });
}

int PreviewServer::Bind(const std::string& address, int port) {
  if (address.find(':') != std::string::npos) server_->set_address_family(AF_INET6);
  const int bound = port == 0 ? server_->bind_to_any_port(address)
                              : (server_->bind_to_port(address, port) ? port : -1);
  if (bound <= 0) {
    throw Failure("cannot serve on " + address + (port ? " port " + std::to_string(port) : "") +
                  ": the address is not this machine's or the port is taken");
  }
  return bound;
}

bool PreviewServer::Serve() { return server_->listen_after_bind(); }

void PreviewServer::Stop() { server_->stop(); }

}  // namespace preview
