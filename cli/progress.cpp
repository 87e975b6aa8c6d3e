/*
 * Shows a run's progress on standard error and passes an interrupt on to the effect instances. The
 * rendering side reports through the Start, Update and End calls, which change shared atomic
 * counters; in line mode EndFrame() and EndStill() print at once, in bar mode the Watcher's thread
 * calls Draw() about every 50 ms, and quiet mode does neither. Finish() belongs after the Watcher
 * is gone, since a later redraw would put a new bar below the finished one.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "media/signals.h"
#include "render_host/effect_instance.h"

namespace cli {

using media::Interrupted;

namespace {

// Rounds to whole seconds before choosing the form, so 3599.6 gives "1:00:00" and not "60:00". 75
// gives "1:15", 3725 gives "1:02:05".
std::string Duration(double seconds) {
  char text[32];
  const long s = std::lround(seconds);
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

}  // namespace

ProgressMode ChooseProgressMode(bool quiet) {
  if (quiet) return ProgressMode::kQuiet;
  // The bar redraws its line with control codes, which suit a terminal only; a file or pipe gets
  // whole lines.
  return ::isatty(STDERR_FILENO) ? ProgressMode::kBar : ProgressMode::kLines;
}

Progress::Progress(ProgressMode mode, int64_t frames, ProgressUnit unit)
    : mode_(mode), frames_(frames), unit_(unit), start_(Clock::now()) {}

void Progress::StartFrame(int64_t index, int64_t frame) {
  index_ = index;
  frame_ = frame;
  // Until the first Update() the total is 0, which Draw() shows as 0% instead of dividing by it.
  done_ = 0;
  total_ = 0;
}

// Two separate stores: a redraw between them may pair the new count with the old total, and the
// clamp in Draw() keeps such a share within 0 to 1.
void Progress::Update(int64_t done, int64_t total) noexcept {
  done_.store(done);
  total_.store(total);
}

void Progress::EndRender() noexcept { ++rendered_; }

void Progress::EndFrame(int64_t index, int64_t frame, const std::string& output, double seconds) {
  // Counting and reading in one step gives each caller its own number even when several finish
  // together.
  const int64_t written = ++written_;
  if (mode_ == ProgressMode::kLines) {
    std::fprintf(stderr, "frame %lld (%lld/%lld): wrote %s in %.2f s, %.1f frames/s\n",
                 static_cast<long long>(frame), static_cast<long long>(index) + 1,
                 static_cast<long long>(frames_), output.c_str(), seconds, FrameRate(written));
    std::fflush(stderr);
  }
}

// Stills have no index here, so the position is the number ended so far: the third written after
// one failure is "still 4". The rate counts the written ones alone.
void Progress::EndStill(const std::string& output, double seconds) {
  const int64_t written = ++written_;
  if (mode_ == ProgressMode::kLines) {
    std::fprintf(stderr, "still %lld/%lld: wrote %s in %.2f s, %.1f stills/s\n",
                 static_cast<long long>(written) + failed_.load(), static_cast<long long>(frames_),
                 output.c_str(), seconds, FrameRate(written));
    std::fflush(stderr);
  }
}

void Progress::EndFailed() noexcept { ++failed_; }

double Progress::FrameRate(int64_t written) const {
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  // The mean since construction, not the current speed: 12 frames after 4 s are 3.0. With no time
  // elapsed it is 0, which callers take as unknown.
  return elapsed > 0.0 ? static_cast<double>(written) / elapsed : 0.0;
}

void Progress::Note(const std::string& line) {
  // One call, so that the watcher's redraw cannot land inside the line.
  std::fprintf(stderr, "%s%s\n", mode_ == ProgressMode::kBar ? "\r\033[K" : "", line.c_str());
  std::fflush(stderr);
  // The cursor is now on a fresh line, so Finish() has no bar to end unless Draw() runs again.
  drawn_ = false;
}

void Progress::Draw() {
  if (mode_ != ProgressMode::kBar) return;
  if (unit_ == ProgressUnit::kStills) {
    DrawStills();
    return;
  }
  const int64_t written = written_.load(), total = total_.load();
  // The bar counts frames written; the frame rendering (later frames may be
  // rendering while earlier ones are written) shows its own share.
  const double part =
      total > 0
          ? std::clamp(static_cast<double>(done_.load()) / static_cast<double>(total), 0.0, 1.0)
          : 0.0;
  const double overall =
      frames_ > 0 ? std::min(1.0, static_cast<double>(written) / static_cast<double>(frames_))
                  : 1.0;
  const double rate = FrameRate(written);
  std::string left = "--:--";
  // 4 of 12 frames written at 2.0 frames/s leave 8 / 2.0 = 4 s, "0:04". Before the first frame
  // there is no rate, and the dashes stay.
  if (written > 0 && rate > 0.0) left = Duration(static_cast<double>(frames_ - written) / rate);
  constexpr int kWidth = 30;
  char bar[kWidth + 1];
  // Cut down, not rounded: 5 of 12 frames give 12.5 and so 12 marks, and the bar is full only when
  // all frames are written.
  const int filled = static_cast<int>(overall * kWidth);
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = 0;
  // What is going on: the frame rendering, and the frames rendered but not
  // yet written (the last ones are only being written, at 100%).
  const int64_t rendered = rendered_.load(), writing = std::max<int64_t>(0, rendered - written);
  char doing[96] = "";
  if (rendered < frames_) {
    std::snprintf(doing, sizeof doing, "rendering frame %lld: %3d%%",
                  static_cast<long long>(frame_.load()), static_cast<int>(part * 100));
  }
  if (writing > 0) {
    // Appends after the rendering part, with a comma only if there is one; the size passed shrinks
    // by `n`, so the text can't run past the buffer.
    const size_t n = std::strlen(doing);
    std::snprintf(doing + n, sizeof doing - n, "%swriting %lld frame%s", n ? ", " : "",
                  static_cast<long long>(writing), writing == 1 ? "" : "s");
  }
  // The carriage return goes back over the old bar, and the closing code clears what a longer one
  // left behind.
  std::fprintf(stderr, "\r[%s] %3d%%  %lld/%lld written  %.1f frames/s  %s  %s left \033[K", bar,
               static_cast<int>(overall * 100), static_cast<long long>(written),
               static_cast<long long>(frames_), rate, doing, left.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

// The stills' bar: several render at once and each has no progress of its
// own to show, so the bar counts the stills done (written or failed).
void Progress::DrawStills() {
  const int64_t written = written_.load(), failed = failed_.load(), done = written + failed;
  const double overall =
      frames_ > 0 ? std::min(1.0, static_cast<double>(done) / static_cast<double>(frames_)) : 1.0;
  // Failed stills count here, unlike in EndStill(), because they too shorten what is left: 998
  // written and 2 failed of 1000 make a full bar.
  const double rate = FrameRate(done);
  std::string left = "--:--";
  if (done > 0 && rate > 0.0) left = Duration(static_cast<double>(frames_ - done) / rate);
  constexpr int kWidth = 30;
  char bar[kWidth + 1];
  const int filled = static_cast<int>(overall * kWidth);
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = 0;
  char failures[32] = "";
  if (failed > 0)
    std::snprintf(failures, sizeof failures, ", %lld failed", static_cast<long long>(failed));
  std::fprintf(stderr, "\r[%s] %3d%%  %lld/%lld written%s  %.1f stills/s  %s left \033[K", bar,
               static_cast<int>(overall * 100), static_cast<long long>(written),
               static_cast<long long>(frames_), failures, rate, left.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::Finish() {
  // Without a bar on the current line there is nothing to end, and an extra newline would leave a
  // blank line.
  if (mode_ == ProgressMode::kBar && drawn_.load()) {
    Draw();  // the last frames written since the watcher's last redraw
    // Cleared after Draw(), which sets it again; a second Finish() then prints nothing.
    drawn_ = false;
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
  }
}

// The thread owns its copy of the list but only refers to `progress` and the instances, so both
// must outlive the Watcher.
Watcher::Watcher(std::vector<render_host::EffectInstance*> instances, Progress& progress) {
  thread_ = std::thread([this, instances = std::move(instances), &progress] {
    bool cancelled = false;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      // Each instance is cancelled once. The loop then goes on drawing until the destructor ends
      // it, as the run may still need time to stop.
      if (Interrupted() && !cancelled) {
        for (render_host::EffectInstance* instance : instances) instance->Cancel();
        cancelled = true;
      }
      progress.Draw();
      // Woken at once by the end of the run, which would otherwise wait
      // out the period: a still's whole render is shorter than it.
      wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stop_; });
    }
  });
}

Watcher::~Watcher() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so the change can't fall between the thread's test of `stop_` and its
    // going to sleep, where the wake-up would be lost.
    stop_ = true;
  }
  wake_.notify_one();
  // Joining ensures that no redraw touches `progress` after this returns; destroying a thread
  // still joinable would end the program.
  thread_.join();
}

}  // namespace cli
