// Progress of a render on stderr, and the watcher that turns an interrupt
// (signals.h) into a cancelled render.
//
// On a terminal: one bar redrawn in place (frames written, the frame rate,
// the rendering frame's progress from the iterate service, time left).
// Elsewhere: one line per written frame. Quiet: nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace render_host {
class EffectInstance;
}

namespace cli {

enum class ProgressMode { kQuiet, kBar, kLines };
// What is counted: the frames of a sequence, or the stills of a many-stills
// render, which finish in any order, several at once.
enum class ProgressUnit { kFrames, kStills };

// kBar when stderr is a terminal, else kLines; kQuiet when asked.
ProgressMode ChooseProgressMode(bool quiet);

class Progress {
 public:
  Progress(ProgressMode mode, int64_t frames, ProgressUnit unit = ProgressUnit::kFrames);

  // Frame `index` (number `frame`) starts rendering.
  void StartFrame(int64_t index, int64_t frame);
  // From the host's progress callback, on any thread.
  void Update(int64_t done, int64_t total) noexcept;
  // The frame that started last was rendered: it is being written now.
  void EndRender() noexcept;
  // Frame `index` (number `frame`) was written to `output`, `seconds` after
  // its read began. Writes finish while later frames render, so the frame
  // is named here rather than taken to be the current one; frames are
  // reported in order.
  void EndFrame(int64_t index, int64_t frame, const std::string& output, double seconds);
  // Stills: one was written to `output`, `seconds` after its read began.
  void EndStill(const std::string& output, double seconds);
  // Stills: one failed; it counts as done.
  void EndFailed() noexcept;
  // Prints one line of its own (statistics), in every mode, clearing the
  // bar first so that the two do not share a line.
  void Note(const std::string& line);
  // Redraws the bar; called by the watcher thread only.
  void Draw();
  // Ends the bar's line, drawn as it stands (before a message, or at the
  // end, once the watcher has stopped).
  void Finish();

 private:
  using Clock = std::chrono::steady_clock;
  ProgressMode mode_;
  int64_t frames_;
  ProgressUnit unit_;
  double FrameRate(int64_t written) const;  // frames written per second so far
  void DrawStills();

  std::atomic<int64_t> index_{0}, frame_{0}, done_{0}, total_{0}, written_{0}, rendered_{0},
      failed_{0};
  std::atomic<bool> drawn_{false};
  Clock::time_point start_;
};

// While alive, a thread that every 50 ms cancels `instance` if interrupted
// and redraws `progress`.
class Watcher {
 public:
  Watcher(render_host::EffectInstance& instance, Progress& progress);
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace cli
