/*
 * Picks a temporary name in the constructor, leaves the writing to the caller, and lets Commit()
 * or the destructor settle the file's fate through committed_.
 */
#include "fxhost/atomic_output.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "fxhost/messages.h"

namespace fxhost {

namespace fs = std::filesystem;

namespace {
std::atomic<unsigned> sequence{0};
}

AtomicOutput::AtomicOutput(std::string target) : target_(std::move(target)) {
  const fs::path path(target_);
  // For "out/a.png" the name is ".a.png.fxhost-<pid>-<n>.part": the pid tells processes apart, the
  // counter the objects within one.
  const std::string name = "." + path.filename().string() + ".fxhost-" +
                           std::to_string(::getpid()) + "-" + std::to_string(sequence++) +
                           ".part";
  temporary_ = (path.parent_path() / name).string();
}

AtomicOutput::~AtomicOutput() {
  if (!committed_) {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing when removal fails; a file never
    // created is no error.
    fs::remove(temporary_, ec);
  }
}

void AtomicOutput::Commit() {
  std::error_code ec;
  fs::rename(temporary_, target_, ec);
  if (ec) {
    throw Failure("output " + Quoted(target_) + ": cannot move the finished file into place: " +
                  ec.message());
  }
  // Set only after the rename, so a throw above still has the destructor remove the temporary
  // file.
  committed_ = true;
}

std::string CanonicalPath(const std::string& path) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return fs::absolute(path).lexically_normal().string();
  return canonical.string();
}

}  // namespace fxhost
