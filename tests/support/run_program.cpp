/*
 * Starts a program in a child process with chosen streams, environment, directory and limits, and
 * collects how it ended and what it wrote. The constructor prepares everything that needs memory,
 * then forks and executes; Wait reaps the process and reads the captured output, and the
 * destructor kills a child nobody waited for. Captured streams go to memory files read after the
 * exit, while piped ones are left to the caller. With a hang limit the child leads its own process
 * group, so that Wait can record the stacks of the whole group and then kill it.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fxtest {
namespace {

// Reads errno, so it has to be called before anything else can overwrite the failed call's value.
std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// Without a '=' the search gives npos, and the whole string is the name.
std::string NameOf(const std::string& assignment) {
  return assignment.substr(0, assignment.find('='));
}

// The test's environment without the names removed or set, then the ones set.
std::vector<std::string> ChildEnvironment(const RunOptions& options) {
  std::vector<std::string> names = options.unsetEnv;
  // A variable being set is first dropped from the inherited ones, so setting A=2 over an
  // inherited A=1 leaves one entry.
  for (const std::string& a : options.env) names.push_back(NameOf(a));
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string name = NameOf(*e);
    bool dropped = false;
    for (const std::string& n : names) dropped = dropped || n == name;
    if (!dropped) env.push_back(*e);
  }
  env.insert(env.end(), options.env.begin(), options.env.end());
  return env;
}

// The pointers refer into `strings`, which has to stay alive and unchanged until exec. The closing
// null is the end mark exec needs.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  p.reserve(strings.size() + 1);
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// The descriptor the child gets as its stream (-1: the test's own), and
// the end the parent keeps.
struct Ends {
  int child = -1;
  int parent = -1;
};

Ends OpenStream(Stream stream, const char* name) {
  switch (stream) {
    case Stream::kCapture: {
      // A memory file does not fill up like a pipe, so the child cannot block on output that is
      // read only after it exits. Close-on-exec drops this descriptor, but not the copy dup2
      // makes.
      const int fd = ::memfd_create(name, MFD_CLOEXEC);
      if (fd < 0) throw SystemError("memfd_create");
      return {fd, fd};
    }
    case Stream::kDiscard: {
      const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (fd < 0) throw SystemError("/dev/null");
      return {fd, -1};
    }
    case Stream::kInherit:
      return {};
    case Stream::kPipe: {
      int p[2];
      if (::pipe2(p, O_CLOEXEC) != 0) throw SystemError("pipe");
      return {p[1], p[0]};
    }
  }
  return {};
}

std::string ReadAll(int fd) {
  std::string text;
  char buf[65536];
  for (off_t at = 0;;) {
    // Reads from explicit offsets, because the file position is shared with the child and stands
    // where its writing ended.
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    at += n;
  }
  return text;
}

// The processes of process group `group`, read from /proc.
std::vector<pid_t> GroupMembers(pid_t group) {
  std::vector<pid_t> members;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid pgrp ...: comm may hold spaces, so count from ')'.
    const size_t close = line.rfind(')');
    // A process may vanish between the listing and the read. Its line is then empty and is skipped
    // here.
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0, pgrp = 0;
    // For "42 (a b) S 1 40" the scan starts after the last ')' and yields S, parent 1 and group
    // 40.
    if (std::sscanf(line.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3 &&
        pgrp == group) {
      members.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return members;
}

// Every thread's stack of `pid`, as gdb prints them.
std::string Stacks(pid_t pid) {
  const std::string command =
      "gdb -p " + std::to_string(pid) + " -batch -nx -ex 'thread apply all bt' 2>&1 </dev/null";
  std::string text = "--- process " + std::to_string(pid) + "\n";
  FILE* gdb = ::popen(command.c_str(), "r");
  if (gdb == nullptr) return text + "(gdb did not start)\n";
  std::array<char, 4096> buf{};
  for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), gdb)) > 0;) text.append(buf.data(), n);
  ::pclose(gdb);
  return text;
}

}  // namespace

std::string ShellQuote(const std::string& arg) {
  std::string q = "'";
  // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
  // quote added and the string reopened: it's becomes 'it'\''s'.
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

Child::Child(const std::vector<std::string>& argv, const RunOptions& options) {
  if (argv.empty()) throw std::invalid_argument("Child: no program");
  // All strings and pointer arrays are built before the fork, since allocating in the child could
  // deadlock on a lock held by another thread.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = ChildEnvironment(options);
  std::vector<char*> argp = Pointers(args), envp = Pointers(env);
  const std::string dir = options.dir.string();

  const int in = ::open(options.input.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw SystemError(options.input);
  const Ends out = OpenStream(options.out, "stdout");
  const Ends err = OpenStream(options.err, "stderr");

  pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    if (options.hangSeconds != 0) ::setpgid(0, 0);
    // A failed chdir ends with code 126 and a failed exec with 127, which Wait reports like the
    // program's own exit codes.
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    if (out.child >= 0) ::dup2(out.child, 1);
    if (err.child >= 0) ::dup2(err.child, 2);
    for (const auto& [resource, value] : options.limits) {
      const rlimit limit{value, value};
      ::setrlimit(resource, &limit);
    }
    // The alarm survives exec, so a program that leaves SIGALRM alone is ended by that signal, and
    // Wait reports it.
    if (options.timeoutSeconds != 0) ::alarm(options.timeoutSeconds);
    ::execvpe(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  // Saved because the closes below may change errno before the fork's failure is reported.
  const int forkErrno = errno;
  ::close(in);
  for (const Ends& e : {out, err}) {
    // A captured stream has one descriptor for both ends and must stay open. A pipe's write end
    // must be closed, or its reader would never see the end.
    if (e.child >= 0 && e.child != e.parent) ::close(e.child);
  }
  out_ = {out.parent, options.out == Stream::kPipe};
  err_ = {err.parent, options.err == Stream::kPipe};
  if (pid < 0) {
    errno = forkErrno;
    throw SystemError("fork");
  }
  pid_ = pid;
  hangSeconds_ = options.hangSeconds;
}

Child::~Child() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {out_.fd, err_.fd}) {
    if (fd >= 0) ::close(fd);
  }
}

Result Child::Wait() {
  Result r;
  int status = 0;
  std::string stacks;
  if (hangSeconds_ != 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(hangSeconds_);
    pid_t done = 0;
    while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Zero means that the deadline passed with the child still running. The stacks have to be
    // taken before the group is killed.
    if (done == 0) {
      stacks = "hung for " + std::to_string(hangSeconds_) + " s; the stacks:\n";
      for (pid_t member : GroupMembers(pid_)) stacks += Stacks(member);
      ::kill(-pid_, SIGKILL);
    }
    // Reaps the child just killed, or waits on after an interrupted poll. A positive value means
    // that it was already reaped.
    if (done <= 0) {
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  } else {
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // The pid may be reused once reaped, so the destructor must not signal it.
  pid_ = -1;
  if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  if (out_.fd >= 0 && !out_.pipe) r.out = ReadAll(out_.fd);
  if (err_.fd >= 0 && !err_.pipe) r.err = ReadAll(err_.fd);
  // Appended last, so the stacks are kept whether or not stderr was captured.
  r.err += stacks;
  return r;
}

Result RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  return Child(argv, options).Wait();
}

// The shell interprets `command`, so arguments to be taken literally need ShellQuote first.
Result RunShell(const std::string& command, const RunOptions& options) {
  return RunProgram({"/bin/sh", "-c", command}, options);
}

}  // namespace fxtest
