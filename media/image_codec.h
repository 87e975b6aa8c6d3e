// The interface every image codec module implements: a reader that opens a
// path and hands its rows out as they are stored, and a writer that encodes
// rows given to it onto a descriptor. The codecs do no conversion of their
// own; image_file.cpp turns rows into worlds and back with one set of
// formulas, so that every format gives the same pixels.
//
// Conventions for everything below:
// - Rows are packed: `channels` samples per pixel, `width` pixels per row,
//   no padding; samples in the machine's byte order.
// - Nothing throws across the module boundary: calls that can fail return
//   false and leave in error() why, in the library's words (image_file.cpp
//   makes one line of them; it may be empty when the library said nothing).
// - A reader or writer is used by one thread at a time; different ones may
//   run on different threads at once. Codec() and SetThreads() may be
//   called from any thread.
// - A codec module exports one symbol,
//     extern "C" const media::ImageCodec* FxImageCodec(int interface);
//   which returns null when `interface` is not kImageCodecInterface. Modules
//   are never unloaded, so objects they made may live to the process's end.
#pragma once

#include <memory>
#include <string>

#include "media/encode_options.h"

namespace media {

// Raised whenever anything below changes.
constexpr int kImageCodecInterface = 1;
constexpr const char* kImageCodecEntryName = "FxImageCodec";

enum class SampleType { kUint8, kUint16, kHalf, kFloat };

// What a file holds, from its header.
struct CodecHeader {
  int width = 0, height = 0, channels = 0;
  SampleType type = SampleType::kUint8;  // as stored (the widest channel's)
  int alphaChannel = -1;                 // as the file marks it; -1 for none marked
  bool premultiplied = false;            // colour stored multiplied by alpha (if any)
  bool volume = false;                   // more than one slice deep
  // Rows cannot be read a band at a time (tiles): read them in one call.
  bool wholeImage = false;
  std::string format;  // "png", "jpeg", "tiff", "openexr", ...
};

class ImageReader {
 public:
  virtual ~ImageReader() = default;
  virtual const CodecHeader& header() const noexcept = 0;
  // Rows y0..y1 (0 = the top) into `rows`, as `type`: the header's own type
  // when that is kUint8 or kUint16 and the file is not premultiplied,
  // kFloat otherwise (every reader converts its samples to float). Rows are
  // asked for in order; with wholeImage, all in one call.
  virtual bool ReadRows(int y0, int y1, SampleType type, void* rows) = 0;
  // After the last rows: false when the decoder filled in what the file
  // lacked (truncated) while reporting success.
  virtual bool Finish() = 0;
  virtual std::string error() const = 0;
};

// What a writer is asked to encode.
struct WriteLayout {
  std::string format;  // "png", "tiff", "openexr", "jpeg"
  int width = 0, height = 0, channels = 0;
  SampleType type = SampleType::kUint8;
  int alphaChannel = -1;  // straight (unassociated) alpha, -1 for none
  // OpenEXR's colour comes premultiplied (as that format holds it).
  bool premultiplied = false;
  EncodeOptions options;  // the format's compression
};

class ImageWriter {
 public:
  virtual ~ImageWriter() = default;
  // Rows y0..y1, in order, each packed as the layout says.
  virtual bool WriteRows(int y0, int y1, const void* rows) = 0;
  // Ends the file. Without it the file is unfinished.
  virtual bool Finish() = 0;
  virtual std::string error() const = 0;
  // errno of the first failed write to the descriptor (0: none); a full
  // disk is said by this, whatever the encoder made of it.
  virtual int fileFailure() const noexcept = 0;
};

class ImageCodec {
 public:
  // Null with `error` set when `path` is not a file this codec reads.
  virtual std::unique_ptr<ImageReader> Open(const std::string& path, std::string& error) const = 0;
  // Starts a file on `fd` (empty, at its start, the caller's to close);
  // `name` names it in the library's messages. Null with `error` set when
  // the layout cannot be written.
  virtual std::unique_ptr<ImageWriter> Create(const WriteLayout& layout, int fd,
                                              const std::string& name,
                                              std::string& error) const = 0;
  // The share of threads the library's own encoders and decoders use (0:
  // its default).
  virtual void SetThreads(int threads) const = 0;

 protected:
  ~ImageCodec() = default;
};

}  // namespace media
