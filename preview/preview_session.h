// What one `fxhost preview` tunes: a plug-in, an input and the settings of a
// render in job-file form, kept current as the page changes them, rendered
// on request and handed out again as a job file.
//
// Settings are a JSON object with the keys of a job file that a preview
// takes (core/settings_table.h). They are held with every file path absolute, so that a job made
// from them renders from anywhere. A request's settings replace the current ones key
// by key; the plug-in and the input are fixed for the preview's life.
//
// One effect run serves the whole session and keeps what a request would
// otherwise redo: the instance stays set to the last settings rendered (a
// request whose settings, mask files and depth are the same renders at once;
// another resolution is only a new downsample), the input and layer files
// stay decoded, and the reduced input stays made for the resolution. Not
// thread-safe for renders: the server renders one request at a time.
// Params(), Job(), MaskShapes(), FilesRead() and Cancel() may run beside a
// render.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "core/effect_run.h"
#include "core/messages.h"
#include "core/render_settings.h"
#include "media/encode_options.h"
#include "preview/allowed_folders.h"
#include "preview/image_cache.h"
#include "render_host/effect_instance.h"
#include "render_host/world.h"

namespace preview {

// A file that a request names outside the allowed folders.
class RefusedFile : public core::ToolError {
 public:
  explicit RefusedFile(const std::string& message) : core::ToolError(core::kExitUsage, message) {}
};

// The plug-in returned an error from a render.
class RenderFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A render given up for a newer request: cancelled while it ran, or
// overtaken before it started.
class RenderCancelled : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Masks a request may hold, counted over all of them.
constexpr size_t kMaxMaskVertices = 10000;

// How a render is handed out.
enum class Transport {
  kPng,     // the file `fxhost render` writes, byte for byte
  kPixels,  // the pixels of that file, decoded: RGBA rows, top first, no padding
};

struct PreviewRender {
  std::string body;
  // kPng: "png". kPixels: "rgba8" (bytes) or, for a 16-bit render, "rgba16be"
  // (big-endian 16-bit values, as the PNG holds them). A float render is
  // shown through the view transform (ViewOfFloat) in 8 bits.
  std::string format;
  double prepareMs = 0.0;  // settings read and applied to the instance
  double renderMs = 0.0;   // frame setup, render and frame setdown
  double encodeMs = 0.0;   // the PNG or the pixels made
  int64_t frame = 0;
  int width = 0, height = 0;
};

// Runs work(y0, y1) over the rows of a height x width picture, in parallel.
using RowRunner = std::function<void(int32_t height, int32_t width,
                                     const std::function<void(int32_t, int32_t)>& work)>;

// How the page shows a float render: each colour channel's linear value
// times 2^`exposure`, clamped to 0..1 and sRGB-encoded, alpha clamped, each
// rounded to the nearest of 8 bits; the saved job renders the float values
// themselves.
render_host::World ViewOfFloat(const render_host::World& world, double exposure,
                               const RowRunner& rows);

class PreviewSession {
 public:
  // The settings of `options` as `render` takes them (a job file, --set,
  // --mask, --frames, ...); every value is applied once, so that a bad one
  // fails here (ToolError, usage for what the user wrote).
  explicit PreviewSession(const cli::RenderOptions& options);
  ~PreviewSession();
  PreviewSession(const PreviewSession&) = delete;
  PreviewSession& operator=(const PreviewSession&) = delete;

  // The plug-in's parameters as `params --json` lists them, each with its
  // "value" at `frame` (default: the first frame), and what the page needs
  // besides: the input's size, the frame range, the layer files to choose
  // from and the current masks.
  nlohmann::ordered_json Params(std::optional<int64_t> frame) const;

  // The current settings as a job file that renders the full-resolution
  // preview. Paths are absolute, or relative to `folder` when it is given
  // (the job file's own folder, against which `render --job` resolves them).
  nlohmann::ordered_json Job(const std::filesystem::path& folder = {}) const;

  // Renders a request: settings (any subset of the job keys) and optional
  // "frame" and "resolution" (full, half, third, quarter). The settings
  // become current once they have rendered. `superseded`, when given, is
  // asked once the render may start: true gives it up. Throws ToolError or
  // a parse error for bad settings, RefusedFile, RenderFailed, and
  // RenderCancelled when given up or cancelled.
  PreviewRender Render(const nlohmann::json& request, Transport transport = Transport::kPng,
                       const std::function<bool()>& superseded = {});

  // Makes the running render, if any, end early with RenderCancelled. From
  // any thread; a render that starts later is not affected.
  void Cancel() noexcept;

  // The input at `frame`, as PNG, for comparing with the render.
  std::string InputPng(std::optional<int64_t> frame);

  // {"masks": [...]} (the job's mask form) at an optional "frame": every
  // mask's vertices as [x, y, inX, inY, outX, outY] (tangents relative to
  // the vertex) and whether it is closed, with the index of the entry it
  // came from.
  nlohmann::ordered_json MaskShapes(const nlohmann::json& request) const;

  // The files the current settings read (every frame's input and layer
  // files, the mask files, the job file), which a saved job may not replace.
  std::vector<std::string> FilesRead() const;

 private:
  struct Prepared;
  // The constructor's steps.
  nlohmann::ordered_json SettingsJson(const core::RenderSettings& rs,
                                      const std::filesystem::path& cwd);
  nlohmann::ordered_json TracksJson(const core::RenderSettings& rs,
                                    const std::filesystem::path& cwd,
                                    std::vector<std::string>& layerFiles) const;
  void ChooseLayers(const std::vector<std::string>& layerFiles);
  void MakeScratch();
  void ReadInputLayout(core::RenderSettings& rs);
  void CheckAtStart(const core::RenderSettings& rs, const cli::RenderOptions& options);

  Prepared Prepare(const nlohmann::ordered_json& settings, int64_t frame, uint32_t downsample);
  std::string AppliedKey(const nlohmann::ordered_json& settings) const;
  render_host::Depth DepthOf(const core::RenderSettings& rs) const;
  std::shared_ptr<const render_host::World> InputAt(int64_t frame, render_host::Depth depth);
  std::shared_ptr<const render_host::World> LayerFile(const std::string& path, int64_t frame,
                                                      render_host::Depth depth);
  // The mask file of the request's masks[index], opened once: refused
  // (RefusedFile, OutsideFolders) outside the allowed folders or through a
  // link.
  OpenedFile OpenMaskFile(const std::string& file, size_t index) const;
  nlohmann::ordered_json Merged(const nlohmann::json& request) const;
  int64_t FrameOf(const nlohmann::json& request) const;
  std::string EncodePng(const render_host::World& world, const media::EncodeOptions& options);
  std::string Pixels(const render_host::World& world);
  // The instance's workers, for work over rows outside a render.
  RowRunner Rows();

  std::string pluginPath_, pluginName_, input_;
  std::string output_;   // the job's output, if it named one
  std::string jobFile_;  // the job file given, if any
  bool movieInput_ = false;
  int inputWidth_ = 0, inputHeight_ = 0;
  bool inputDeep_ = false;
  bool inputFloat_ = false;  // a file of floats: rendered float, as render does
  // The input's channel layout, which the render's PNG keeps as `render` does.
  bool inputAlpha_ = true, inputGrey_ = false;
  std::unique_ptr<core::EffectRun> run_;
  std::vector<render_host::ParamInfo> params_;  // as registered
  std::vector<std::string> layerChoices_;       // image files beside the input, --set layers
  AllowedFolders allowed_;
  std::filesystem::path scratch_;  // a private folder for encoding
  ImageCache cache_;
  // What the run was last reset to: the settings with the mask files' times
  // and sizes (empty: nothing, or a reset that failed), and what they gave.
  std::string appliedKey_;
  std::unique_ptr<Prepared> applied_;
  render_host::World outputWorld_;
  std::atomic<bool> cancelled_{false};

  mutable std::mutex settingsMutex_;
  nlohmann::ordered_json settings_;
};

}  // namespace preview
