// The JPEG, TIFF and OpenEXR codecs over their own libraries: readers that
// give exactly the samples OpenImageIO's readers gave with the options
// media/image_file.cpp sets, and writers that write what its writers wrote.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace media::native {

enum class Sample { kUint8, kUint16, kHalf, kFloat };

struct Header {
  int width = 0, height = 0, channels = 0;
  Sample sample = Sample::kUint8;
  int alpha = -1;              // the alpha channel, -1 for none
  bool premultiplied = false;  // colour times alpha, as OpenImageIO reported it
  std::string format;          // OpenImageIO's name: "jpeg", "tiff", "openexr"
};

// A failure to read or write, its text without the file's name.
struct Failed : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A file of the format in a variant left to the OpenImageIO module.
struct Declined : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Reader {
 public:
  virtual ~Reader() = default;
  virtual const Header& header() const = 0;
  // Rows y0..y1 (y1 excluded), bands in order from the top, packed as the
  // header's sample type with every channel. Throws Failed.
  virtual void ReadRows(int y0, int y1, void* rows) = 0;
};

// Throws Failed (not a file of the format, damaged) or Declined.
std::unique_ptr<Reader> OpenJpeg(const std::string& path);
std::unique_ptr<Reader> OpenTiff(const std::string& path);
std::unique_ptr<Reader> OpenExr(const std::string& path);

struct WriteOptions {
  int jpegQuality = 95;
  std::string tiffCompression = "zip";  // none, lzw, zip or zip:LEVEL
  std::string exrCompression = "zip";   // none, rle, zip[s][:LEVEL], piz, pxr24
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Rows y0..y1 in order, packed as given to the factory. Throws Failed.
  virtual void WriteRows(int y0, int y1, const void* rows) = 0;
  // Completes the file. Throws Failed.
  virtual void Finish() = 0;
};

// Into `fd` (the caller's, open for writing at its start). JPEG takes 3
// channels of uint8; TIFF 1 to 4 of uint8 or uint16, the last the
// (straight) alpha when `alpha`; OpenEXR 4 channels RGBA of half.
std::unique_ptr<Writer> CreateJpeg(int fd, int width, int height, const WriteOptions& options);
std::unique_ptr<Writer> CreateTiff(int fd, int width, int height, int channels, Sample sample,
                                   bool alpha, const WriteOptions& options);
std::unique_ptr<Writer> CreateExr(int fd, int width, int height, const WriteOptions& options);

}  // namespace media::native
