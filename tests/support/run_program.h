// Runs a program for a test and hands back its exit status and what it
// wrote. The child gets its working folder, environment, standard input
// and resource limits from RunOptions; everything is prepared before the
// fork, so that a test process with threads of its own forks safely.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fxtest {

// `arg` quoted for /bin/sh.
std::string ShellQuote(const std::string& arg);

// Where a child's standard output or error goes.
enum class Stream {
  kCapture,  // into Result::out or Result::err
  kDiscard,  // /dev/null
  kInherit,  // the test's own, for messages to show in the test's log
  kPipe,     // a pipe the test reads while the child runs (Child::outPipe)
};

struct RunOptions {
  std::filesystem::path dir = {};          // working folder; empty: the test's
  std::vector<std::string> env = {};       // NAME=value, set over the test's environment
  std::vector<std::string> unsetEnv = {};  // names removed from it
  std::string input = "/dev/null";         // standard input
  Stream out = Stream::kCapture;
  Stream err = Stream::kCapture;
  std::vector<std::pair<int, rlim_t>> limits = {};  // setrlimit() in the child: {RLIMIT_FSIZE, n}
  unsigned timeoutSeconds = 0;  // SIGALRM after so long, so a hung run fails; 0: none
  // After so long, the stacks of every thread of the child's processes go
  // into Result::err and the processes are killed, so that a rare hang in a
  // program the child starts shows where it hung; 0: none. The child then
  // runs in a process group of its own.
  unsigned hangSeconds = 0;
};

struct Result {
  int code = -1;    // exit status; -1 when a signal ended the child
  int signal = 0;   // the signal that ended it, else 0
  std::string out;  // what it wrote, with Stream::kCapture
  std::string err;
};

// A running child. One that is not waited for is killed and reaped when
// the Child goes, so a failed assertion leaves no process behind.
class Child {
 public:
  // argv[0] is looked up in PATH unless it holds a slash.
  explicit Child(const std::vector<std::string>& argv, const RunOptions& options = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // The read end of standard output, with Stream::kPipe; -1 otherwise.
  int outPipe() const { return out_.pipe ? out_.fd : -1; }
  // Waits for the end; the output captured so far is in the result.
  Result Wait();

 private:
  struct Taken {
    int fd = -1;  // the parent's end: a memory file for kCapture, a pipe for kPipe
    bool pipe = false;
  };
  pid_t pid_ = -1;
  unsigned hangSeconds_ = 0;
  Taken out_, err_;
};

// Runs `argv` to its end.
Result RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});
// Runs `command` with /bin/sh -c to its end.
Result RunShell(const std::string& command, const RunOptions& options = {});

}  // namespace fxtest
