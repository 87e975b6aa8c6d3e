// Movies through the movie module, loaded by the first one read or written.
#include "media/movie_file.h"

#include "core/messages.h"
#include "core/pixel_bound.h"
#include "media/media_modules.h"
#include "media/movie_codec.h"

namespace media {
namespace {

// Forwards movie reading and writing to the objects that the movie module creates. Each
// constructor gets the module's interface through Movies, which loads it on first use, and opens a
// decoder or encoder; the other methods mostly pass straight through. The reader adds a bound on
// the frame size and its own copy of the header's facts.
const MovieCodec& Movies(const std::string& named) {
  return MediaModule<MovieCodec>("fxhost_movie.so", kMovieCodecEntryName, kMovieCodecInterface,
                                 named, "movies");
}

}  // namespace

MovieReader::MovieReader(const std::string& path, const std::string& role,
                         const MovieColour& colour)
    : path_(path),
      decoder_(Movies(role + " " + core::Quoted(path)).OpenReader(path, role, colour)),
      facts_(decoder_->facts()) {
  // From the header, before any frame is decoded, as for images.
  const uint64_t pixels = static_cast<uint64_t>(width()) * static_cast<uint64_t>(height());
  // A frame of exactly the limit passes: 3840 x 2160 is 8294400 pixels, refused only when the
  // limit is 8294399 or less. Throwing here still destroys decoder_, as a fully built member.
  if (pixels > core::MaxPixels()) {
    throw core::Failure(role + " " + core::Quoted(path) + ": the frames are " +
                        std::to_string(width()) + " x " + std::to_string(height()) + " = " +
                        std::to_string(pixels) + " pixels, more than --max-pixels " +
                        std::to_string(core::MaxPixels()) +
                        " allows (raise it if the machine has the memory)");
  }
}

// Defined here because the header only forward-declares MovieDecoder, and unique_ptr needs the
// whole type to delete it.
MovieReader::~MovieReader() = default;

const std::string& MovieReader::path() const noexcept { return path_; }
int MovieReader::width() const noexcept { return decoder_->width(); }
int MovieReader::height() const noexcept { return decoder_->height(); }
bool MovieReader::deep() const noexcept { return decoder_->deep(); }
bool MovieReader::hasAlpha() const noexcept { return decoder_->hasAlpha(); }
bool MovieReader::grey() const noexcept { return decoder_->grey(); }
// A reference into this reader, valid only while it lives; the decoder returns its facts by value.
const MovieFacts& MovieReader::facts() const noexcept { return facts_; }
int64_t MovieReader::FrameCount() { return decoder_->FrameCount(); }
std::vector<int64_t> MovieReader::FrameTimes(int64_t most) { return decoder_->FrameTimes(most); }
render_host::World MovieReader::Frame(int64_t number, render_host::Depth depth) {
  return decoder_->Frame(number, depth);
}

// The -1 tells OpenWriter to use the path rather than a descriptor.
MovieWriter::MovieWriter(const std::string& path, const std::string& formatPath,
                         const MovieSettings& settings)
    : encoder_(
          Movies("output " + core::Quoted(formatPath)).OpenWriter(path, -1, formatPath, settings)) {
}

// The empty path goes with a descriptor that is not negative; errors name formatPath in both
// constructors.
MovieWriter::MovieWriter(int fd, const std::string& formatPath, const MovieSettings& settings)
    : encoder_(Movies("output " + core::Quoted(formatPath))
                   .OpenWriter(std::string(), fd, formatPath, settings)) {}

// Does not call Finish, so the caller must do so before letting the writer go.
MovieWriter::~MovieWriter() = default;

std::string MovieWriter::codecName() const { return encoder_->codecName(); }
void MovieWriter::Write(const render_host::World& frame) { encoder_->Write(frame); }
void MovieWriter::Finish() { encoder_->Finish(); }

}  // namespace media
