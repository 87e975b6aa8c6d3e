// fxhost_media.so: the media library and the pipeline's file sources and
// sinks behind the light core's interface (core/media_library.h), for the
// front-ends that load it only when a file is read or written.
#include "core/file_names.h"
#include "core/frames.h"
#include "core/media_library.h"
#include "core/messages.h"
#include "core/render_settings.h"
#include "media/atomic_output.h"
#include "media/image_codecs.h"
#include "media/image_file.h"
#include "media/movie_file.h"
#include "pipeline/image_sequence.h"
#include "pipeline/layer_cache.h"
#include "pipeline/movie_sequence.h"
#include "plugin_api/support/plugin_export.h"

namespace pipeline {
namespace {

// Gives the format that the output's name calls for, or throws a UsageError listing the usable
// extensions. Some callers want only the check and drop the result.
std::string FormatOf(const std::string& output) {
  const std::optional<std::string> format = media::OutputFormatFor(output);
  if (!format) {
    throw core::UsageError("output " + core::Quoted(output) +
                           ": unknown image format; use one of " + media::OutputExtensions());
  }
  return *format;
}

// One job's files, read and written as `fxhost render` does: the same
// sources, sinks and layer cache.
class JobFiles final : public core::FrameFiles {
 public:
  // The output's format, compression and folder are checked first, so that a bad request fails
  // before the input is opened. The input's layout then settles the depth and the encoding
  // options, so the source, sink and layer cache can be made only after it.
  explicit JobFiles(const core::FrameFilesRequest& r) {
    media::EncodeOptions encoding;
    if (r.compression)
      encoding = media::ParseCompression(FormatOf(r.output), *r.compression, "compression");
    else
      FormatOf(r.output);
    media::CheckOutputFolder(core::AtFrame(r.output, r.firstFrame));
    const bool movie = core::IsMovieFile(r.input);
    media::ImageHeader layout;
    if (movie) {
      // This reader serves only to learn the layout and is closed at the end of the block; the
      // source opens the movie again for the frames.
      media::MovieReader reader(r.input, "input");
      layout.deep = reader.deep();
      layout.alpha = reader.hasAlpha();
      layout.grey = reader.grey();
    } else {
      // Only the first frame's header is read, and its depth, alpha and grey hold for the whole
      // sequence.
      layout = media::ReadImageHeader(core::AtFrame(r.input, r.firstFrame), "input");
    }
    // A requested depth wins. Otherwise a deep input gives k16 and any other k8, so float is used
    // only on request.
    depth_ = r.depth ? *r.depth : layout.deep ? render_host::Depth::k16 : render_host::Depth::k8;
    encoding.inputAlpha = layout.alpha;
    encoding.inputGrey = layout.grey;
    if (r.threads > 0) {
      // The encoders' and decoders' own threads keep to the caller's share
      // of the cores, as render's follow --threads.
      media::SetCodecThreads(r.threads);
    }
    if (movie) {
      source_ = std::make_unique<MovieFileSource>(r.input, depth_, "input");
    } else {
      source_ = std::make_unique<ImageFileSource>(r.input, depth_, "input");
    }
    sink_ = std::make_unique<ImageFileSink>(r.output, encoding);
    layers_ = std::make_unique<LayerCache>(depth_);
  }

  render_host::Depth depth() const override { return depth_; }
  std::shared_ptr<const render_host::World> ReadInput(int64_t frame) override {
    return source_->Read(frame);
  }
  std::shared_ptr<const render_host::World> ReadLayer(const std::string& path, int64_t frame,
                                                      size_t index) override {
    // The cache returns a failed read as a value; the second Get rethrows it here, for each frame
    // that asks for that layer.
    return layers_->Get(path, frame, index).Get();
  }
  void Forget(size_t index) override { layers_->Forget(index); }
  void WriteOutput(int64_t frame, const render_host::World& picture) override {
    // Encoding and commit happen in one call, so nothing stays pending between frames, and a throw
    // from Write leaves the commit undone.
    sink_->Write(frame, picture)->Commit();
  }

 private:
  // Settled in the constructor and given to both the source and the layer cache, so that input and
  // layers come at the same depth.
  render_host::Depth depth_ = render_host::Depth::k8;
  std::unique_ptr<FrameSource> source_;
  std::unique_ptr<FrameSink> sink_;
  std::unique_ptr<LayerCache> layers_;
};

class Library final : public core::MediaLibrary {
 public:
  core::ImageLayout ReadImageHeader(const std::string& path,
                                    const std::string& role) const override {
    const media::ImageHeader h = media::ReadImageHeader(path, role);
    // These values are matched by position, so their order must follow the fields of
    // core::ImageLayout.
    return {h.width, h.height, h.deep, h.alpha, h.grey};
  }
  render_host::World ReadImage(const std::string& path, render_host::Depth depth,
                               const std::string& role) const override {
    return media::ReadImage(path, depth, role);
  }
  void WriteImage(const render_host::World& world, const std::string& path, bool alpha,
                  bool grey) const override {
    // Called for its throw alone, before AtomicOutput is made, so an unknown format is refused
    // before the target is touched.
    FormatOf(path);
    media::EncodeOptions options;
    options.inputAlpha = alpha;
    options.inputGrey = grey;
    media::AtomicOutput file(path);
    media::WriteImage(world, file.temporary(), file.target(), options);
    file.Commit();
  }
  void RemoveStaleTemporaries(const std::string& target) const override {
    // The whole effect comes from constructing and destroying the probe, so it must not be removed
    // as an unused variable.
    media::AtomicOutput probe(target);  // never committed
  }
  int64_t MovieFrameCount(const std::string& path, const std::string& role) const override {
    return media::MovieReader(path, role).FrameCount();
  }
  std::unique_ptr<core::FrameFiles> OpenFrameFiles(
      const core::FrameFilesRequest& request) const override {
    // The JobFiles constructor does the checks, so a bad output or an unreadable input header
    // throws from here, before any frame is read.
    return std::make_unique<JobFiles>(request);
  }
};

}  // namespace
}  // namespace pipeline

PF_EXPORT const core::MediaLibrary* FxMediaLibrary(int interface) {
  // One object without state serves every caller. It belongs to the module, so callers must not
  // delete it or use it after unloading the module, and must expect null when their interface
  // number differs.
  static const pipeline::Library kLibrary;
  return interface == core::kMediaInterface ? &kLibrary : nullptr;
}
