// Image and movie files as the light core reaches them: through the media
// library built as a module of its own (fxhost_media.so), loaded on the
// first call of Media(). A front-end that never reads or writes a file (a
// frei0r module in ffmpeg, `import fxhost`) thus loads no more than the
// core; one that does loads the media module, which loads each format's
// library (codecs/) only when a file of that format comes.
//
// The core declares this interface and the module implements it over media/
// and pipeline/; both are built from the same tree, and kMediaInterface
// tells a stale module from a current one. Every call throws what the media
// library throws, core::ToolError with its own messages (naming the file
// and the problem), so that users read the same words as from the command
// line; the exception types match across the module boundary by name, as
// they do across any two modules.
//
// Calls may come from any thread, as the media library's own may.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render_host/world.h"

namespace core {

// Raised whenever the interface below changes.
constexpr int kMediaInterface = 1;
// The module's file name, and the one symbol it exports:
//   extern "C" const core::MediaLibrary* FxMediaLibrary(int interface);
// which returns null when `interface` is not the one it implements.
constexpr const char* kMediaModuleName = "fxhost_media.so";
constexpr const char* kMediaEntryName = "FxMediaLibrary";

// What an image file holds, from its header alone.
struct ImageLayout {
  int width = 0, height = 0;
  bool deep = false;   // more than 8 bits per channel
  bool alpha = false;  // has an alpha channel
  bool grey = false;   // one colour channel
};

// A job's files, frame by frame, as `fxhost render --job` reads and writes
// them: the input (a frame pattern, a still or a movie), the layers (files,
// patterns put at their frame, movies) and the output (one image file per
// frame, each written atomically).
struct FrameFilesRequest {
  std::string input, output;                // as the settings hold them
  std::optional<std::string> compression;   // --compression's text
  std::optional<render_host::Depth> depth;  // none: the input's
  int64_t firstFrame = 1;                   // whose input sets the depth and layout
  int threads = 0;                          // the encoders' and decoders' share
};

class FrameFiles {
 public:
  virtual ~FrameFiles() = default;
  // The depth the frames are read at.
  virtual render_host::Depth depth() const = 0;
  virtual std::shared_ptr<const render_host::World> ReadInput(int64_t frame) = 0;
  // Layer file `path` (a pattern formatted already, or a movie) for frame
  // `frame`, the `index`-th frame rendered (the order of calls); a still
  // layer is read once for every frame.
  virtual std::shared_ptr<const render_host::World> ReadLayer(const std::string& path,
                                                              int64_t frame, size_t index) = 0;
  // Forgets the layers no frame from `index` on asked for.
  virtual void Forget(size_t index) = 0;
  // Writes frame `frame`'s output, complete or not at all.
  virtual void WriteOutput(int64_t frame, const render_host::World& picture) = 0;
};

class MediaLibrary {
 public:
  // `role` names the file in messages ("image", "layer 'Map Layer'").
  virtual ImageLayout ReadImageHeader(const std::string& path, const std::string& role) const = 0;
  virtual render_host::World ReadImage(const std::string& path, render_host::Depth depth,
                                       const std::string& role) const = 0;
  // Writes `world` to `path` atomically, in the format of its extension (a
  // usage error names the extensions known), with an alpha channel unless
  // `alpha` is false and every pixel is opaque, one grey channel when
  // `grey` and every pixel is grey.
  virtual void WriteImage(const render_host::World& world, const std::string& path, bool alpha,
                          bool grey) const = 0;
  // Removes the temporary files that dead processes of this machine left
  // beside `target`, leaving `target` as it is.
  virtual void RemoveStaleTemporaries(const std::string& target) const = 0;
  // How many frames the movie `path` holds.
  virtual int64_t MovieFrameCount(const std::string& path, const std::string& role) const = 0;
  // Checks the output's format, compression and folder and the first
  // frame's input, as render does before its first frame.
  virtual std::unique_ptr<FrameFiles> OpenFrameFiles(const FrameFilesRequest& request) const = 0;

 protected:
  ~MediaLibrary() = default;
};

// The media library, loaded on the first call: from the folders given to
// AddMediaModuleFolder (in order), then the calling module's own folder,
// then the build tree's. Throws Failure naming the files tried when none
// loads.
const MediaLibrary& Media();

// A folder to look in first, e.g. the installed module's folder relative
// to the front-end's own. Call before the first Media().
void AddMediaModuleFolder(const std::string& folder);
// The files Media() tries, in order.
std::vector<std::string> MediaModuleCandidates();
// Where a module of the media library named `fileName` (the media module,
// an image codec, the movie module) is looked for, in order: the folders
// given to AddMediaModuleFolder, the calling module's own folder, the
// installed layout's lib/fxhost beside an executable's bin/, the build tree.
std::vector<std::string> LibraryModuleCandidates(const std::string& fileName);

}  // namespace core
