// The interface the movie module (fxhost_movie.so, over FFmpeg) implements
// for media/movie_file.h, which loads it when a movie is first read or
// written. The module and the tool are built from the same tree:
// kMovieCodecInterface tells a stale module from a current one. Calls throw
// what movie_file.h says they throw (core::ToolError, matched across the
// module boundary by name, as core/media_library.h's are).
//
// The module exports one symbol,
//   extern "C" const media::MovieCodec* FxMovieCodec(int interface);
// which returns null when `interface` is not kMovieCodecInterface. It is
// never unloaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/movie_file.h"

namespace media {

constexpr int kMovieCodecInterface = 2;
constexpr const char* kMovieCodecEntryName = "FxMovieCodec";

// MovieReader's work, as movie_file.h states it.
class MovieDecoder {
 public:
  virtual ~MovieDecoder() = default;
  virtual int width() const noexcept = 0;
  virtual int height() const noexcept = 0;
  virtual bool deep() const noexcept = 0;
  virtual bool hasAlpha() const noexcept = 0;
  virtual bool grey() const noexcept = 0;
  virtual MovieFacts facts() const noexcept = 0;
  virtual int64_t FrameCount() = 0;
  virtual std::vector<int64_t> FrameTimes(int64_t most) = 0;
  virtual render_host::World Frame(int64_t number, render_host::Depth depth) = 0;
};

// MovieWriter's work, as movie_file.h states it.
class MovieEncoder {
 public:
  virtual ~MovieEncoder() = default;
  virtual std::string codecName() const = 0;
  virtual void Write(const render_host::World& frame) = 0;
  virtual void Finish() = 0;
};

class MovieCodec {
 public:
  virtual std::unique_ptr<MovieDecoder> OpenReader(const std::string& path, const std::string& role,
                                                   const MovieColour& colour) const = 0;
  // To `path`, or to `fd` when it is not negative (then `path` is empty).
  virtual std::unique_ptr<MovieEncoder> OpenWriter(const std::string& path, int fd,
                                                   const std::string& formatPath,
                                                   const MovieSettings& settings) const = 0;

 protected:
  ~MovieCodec() = default;
};

}  // namespace media
