// `fxhost preview`: the session, the server and the way out.
#include "preview/preview_command.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/file_id.h"
#include "core/messages.h"
#include "media/atomic_output.h"
#include "media/signals.h"
#include "preview/preview_server.h"

namespace preview {

using core::Failure;
using core::kExitOk;
using core::PrintWarning;
using core::Quoted;
using core::UsageError;
using media::AtomicOutput;
using media::InstallInterruptHandler;
using media::Interrupted;

namespace fs = std::filesystem;

namespace {

std::string UrlHost(const std::string& address) {
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

// --save's file may not be one the preview reads (told apart by device and
// inode, as render tells its outputs from its inputs), nor a link or a
// folder: a job written there would destroy what it describes.
void CheckSaveTarget(const std::string& save, const std::vector<std::string>& reads) {
  const std::string named = "--save " + Quoted(save);
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(save, ec);
  if (fs::is_symlink(st)) {
    throw UsageError(named + " is a symbolic link; the job is not written through links: " +
                     "give the file itself");
  }
  if (fs::is_directory(st)) throw UsageError(named + " is a folder");
  const core::FilesRead read(reads);
  if (const std::string* file = read.Find(save)) {
    throw UsageError(named + " is " + Quoted(*file) +
                     ", which the preview reads; choose another file for the job");
  }
}

void SaveJob(const PreviewSession& session, const std::string& path) {
  CheckSaveTarget(path, session.FilesRead());
  const fs::path folder = fs::absolute(path).parent_path().lexically_normal();
  AtomicOutput file(path);
  {
    std::ofstream out(file.temporary());
    out << session.Job(folder).dump(2) << "\n";
    if (!out.flush()) throw Failure("job file " + Quoted(path) + ": cannot be written");
  }
  file.Commit();
}

}  // namespace

int PreviewCommand(const PreviewOptions& options) {
  if (options.save) {
    const fs::path folder = fs::path(*options.save).parent_path();
    std::error_code ec;
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
      throw Failure("--save " + Quoted(*options.save) + ": the folder " + Quoted(folder.string()) +
                    " does not exist");
    }
  }
  if (options.port < 0 || options.port > 65535) {
    throw UsageError("--port " + std::to_string(options.port) + ": expected 0 to 65535");
  }
  PreviewSession session(options.settings);
  if (options.save) {
    CheckSaveTarget(*options.save, session.FilesRead());
    // And as `render` checks its output (a pipe, a name too long), now
    // rather than on the way out, when the settings tuned on the page
    // would be lost.
    media::CheckOutputTarget(*options.save);
  }

  const std::string address = options.bind.value_or("127.0.0.1");
  const std::string token = RandomToken();
  PreviewServer server(session, token);
  const int port = server.Bind(address, options.port);
  if (!IsLoopbackAddress(server.address())) {
    PrintWarning("serving on " + address +
                 ", not only on this machine: whoever can reach it and learns the token can "
                 "render with this plug-in and read the images of the allowed folders");
  }

  // Ctrl-C (or SIGTERM) is noted by the handler; this thread turns it into
  // a stop of the server, which a signal handler may not call, and which
  // cancels the render running.
  InstallInterruptHandler();
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    while (!done.load()) {
      if (Interrupted()) server.Stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  std::printf("preview: http://%s:%d/?token=%s\n", UrlHost(server.address()).c_str(), port,
              token.c_str());
  std::fflush(stdout);
  const bool served = server.Serve();
  done = true;
  watcher.join();
  if (!served && !Interrupted()) throw Failure("the preview server on " + address + " stopped");

  if (options.save) {
    SaveJob(session, *options.save);
    std::fprintf(stderr, "fxhost: job written to %s\n", options.save->c_str());
  }
  return kExitOk;
}

}  // namespace preview
