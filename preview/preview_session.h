// What one `fxhost preview` tunes: a plug-in, an input and the settings of a
// render in job-file form, kept current as the page changes them, rendered
// on request and handed out again as a job file.
//
// Settings are a JSON object with the keys of a job file that a preview
// takes (core/settings_table.h). They are held with every file path absolute, so that a job made
// from them renders from anywhere. A request's settings replace the current ones key
// by key; the plug-in and the input are fixed for the preview's life.
//
// One effect run serves the whole session: each request resets it to the
// request's settings. Not thread-safe for renders: the server renders one
// request at a time. Params(), Job(), MaskShapes() and FilesRead() may run
// beside a render.
#pragma once

#include <cstdint>
#include <filesystem>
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

// Masks a request may hold, counted over all of them.
constexpr size_t kMaxMaskVertices = 10000;

struct PreviewRender {
  std::string png;  // as `fxhost render` writes it
  double renderMs = 0.0;
  int64_t frame = 0;
  int width = 0, height = 0;
};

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
  // become current once they have rendered. Throws ToolError or a parse
  // error for bad settings, RefusedFile, RenderFailed.
  PreviewRender Render(const nlohmann::json& request);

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
  render_host::Depth DepthOf(const core::RenderSettings& rs) const;
  std::shared_ptr<const render_host::World> InputAt(int64_t frame, render_host::Depth depth);
  std::shared_ptr<const render_host::World> LayerFile(const std::string& path, int64_t frame,
                                                      render_host::Depth depth);
  nlohmann::ordered_json Merged(const nlohmann::json& request) const;
  int64_t FrameOf(const nlohmann::json& request) const;
  std::string EncodePng(const render_host::World& world, const media::EncodeOptions& options);

  std::string pluginPath_, pluginName_, input_;
  std::string output_;   // the job's output, if it named one
  std::string jobFile_;  // the job file given, if any
  bool movieInput_ = false;
  int inputWidth_ = 0, inputHeight_ = 0;
  bool inputDeep_ = false;
  // The input's channel layout, which the render's PNG keeps as `render` does.
  bool inputAlpha_ = true, inputGrey_ = false;
  std::unique_ptr<core::EffectRun> run_;
  std::vector<render_host::ParamInfo> params_;  // as registered
  std::vector<std::string> layerChoices_;       // image files beside the input, --set layers
  AllowedFolders allowed_;
  std::filesystem::path scratch_;  // a private folder for encoding
  ImageCache cache_;

  mutable std::mutex settingsMutex_;
  nlohmann::ordered_json settings_;
};

}  // namespace preview
