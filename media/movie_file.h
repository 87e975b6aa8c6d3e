// Movie files in and out of worlds, through FFmpeg's libraries in the movie
// module (fxhost_movie.so, media/movie_codec.h), loaded by the first movie
// read or written; when it cannot be, that movie fails naming the module.
//
// A movie is a sequence of frames numbered from 1 in the order they are
// shown. Frames decoded from 8-bit codecs convert to worlds as 8-bit image
// files do, deeper ones as 16-bit files (see image_file.h). Lossless codecs
// (FFV1, PNG, QuickTime Animation) give back exactly the frames written;
// delivery codecs (H.264, VP9) are YUV and lose precision as such codecs do.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/file_names.h"
#include "render_host/world.h"

namespace media {

class MovieDecoder;
class MovieEncoder;

// The containers written with a default encoder, for messages and --help.
const char* MovieExtensions();

// The encoder a movie output gets when none is named: FFV1 in .mkv, PNG in
// .mov, H.264 in .mp4, VP9 in .webm.
std::string DefaultMovieCodec(const std::string& path);

// How a YUV movie's pixels become RGB. Unset: as the movie's tags say, and
// where it has none as FFmpeg's converter takes it, which made most such
// clips: BT.601 whatever the size, limited (tv) range.
struct MovieColour {
  enum class Matrix { kBt601, kBt709, kBt2020 };
  std::optional<Matrix> matrix;
  std::optional<bool> fullRange;  // pc (true) or tv (false)
};

// What a movie's header says.
struct MovieFacts {
  uint32_t rateNum = 0, rateDen = 1;  // its frame rate; 0 when it says none
  int timeBaseNum = 1, timeBaseDen = 1;
  // How long its header says the video lasts, and the frames it promises
  // (counted, or at its rate); 0 when it does not say.
  double headerSeconds = 0.0;
  int64_t headerFrames = 0;
  bool audio = false;  // it holds an audio stream
};

class MovieReader {
 public:
  // `role` names the file in messages ("input", "layer", ...). Every problem
  // throws ToolError (exit 1) naming the file: missing, not a regular file,
  // unreadable, not a movie, no video stream, no decoder, frames over 30000
  // pixels on a side or over --max-pixels (core/pixel_bound.h).
  MovieReader(const std::string& path, const std::string& role, const MovieColour& colour = {});
  ~MovieReader();
  MovieReader(const MovieReader&) = delete;
  MovieReader& operator=(const MovieReader&) = delete;

  const std::string& path() const noexcept;
  int width() const noexcept;
  int height() const noexcept;
  bool deep() const noexcept;  // more than 8 bits per channel
  bool hasAlpha() const noexcept;
  bool grey() const noexcept;

  const MovieFacts& facts() const noexcept;

  // How many frames the movie holds, counted once from its packets.
  int64_t FrameCount();
  // Each frame's timestamp in facts()' time base, in the order shown: the
  // first `most` frames' (fewer when the movie has fewer), all when 0. A
  // limit reads the packets only so far.
  std::vector<int64_t> FrameTimes(int64_t most = 0);

  // Frame `number` (1 = the first). Frames asked for in increasing order are
  // decoded once; an earlier frame decodes again from the start, so that
  // every frame is the one shown at its place whatever the keyframes.
  // Throws ToolError (exit 1) when the movie ends before the frame or a
  // frame cannot be decoded.
  render_host::World Frame(int64_t number, render_host::Depth depth);

 private:
  std::string path_;
  std::unique_ptr<MovieDecoder> decoder_;
  MovieFacts facts_;
};

struct MovieSettings {
  std::optional<std::string> codec;  // an FFmpeg encoder's name; default by container
  uint32_t fpsNum = 24, fpsDen = 1;
  // A variable rate: each frame's timestamp in this time base, one per
  // frame written, from 0; empty: every frame lasts 1/fps.
  std::vector<int64_t> times;
  int timeBaseNum = 0, timeBaseDen = 0;
  bool alpha = true;  // keep alpha where the encoder can; otherwise over black
  // The movie whose audio goes along, from `audioStart` to `audioEnd`
  // seconds of its clock (the span of the frames rendered); empty: none.
  std::string audioFrom;
  double audioStart = 0.0, audioEnd = 0.0;
};

class MovieWriter {
 public:
  // Writes to `path` in the container that `formatPath`'s extension names
  // (the temporary file of an atomic output has none of its own). Throws
  // UsageError for an unknown encoder, or one that cannot go in the
  // container; Failure when the encoder is not in this build of the library.
  MovieWriter(const std::string& path, const std::string& formatPath,
              const MovieSettings& settings);
  // The same into the open file `fd` (empty, at its start, seekable), which
  // the caller closes. Every write is checked: a full disk fails the write
  // or Finish naming the file and the system's reason.
  MovieWriter(int fd, const std::string& formatPath, const MovieSettings& settings);
  ~MovieWriter();
  MovieWriter(const MovieWriter&) = delete;
  MovieWriter& operator=(const MovieWriter&) = delete;

  // The encoder's name, as FFmpeg calls it ("ffv1", "libx264", ...).
  std::string codecName() const;

  // The first frame sets the movie's size and depth (8-bit worlds make 8-bit
  // movies, 16-bit worlds the deepest format the encoder has); every later
  // frame must have the same size.
  void Write(const render_host::World& frame);
  // Drains the encoder and writes the container's index. Without it the file
  // is unfinished.
  void Finish();

 private:
  std::unique_ptr<MovieEncoder> encoder_;
};

}  // namespace media
