// fxhost: renders image files and sequences with effect plug-ins.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "cli/commands.h"
#include "core/messages.h"
#include "core/pixel_bound.h"
#include "core/render_settings.h"
#include "media/image_file.h"
#include "media/stderr_filter.h"
#include "preview/preview_command.h"

namespace {

const char* kRenderFooter = R"(
Parameters are set by the names the plug-in registers (`fxhost params PLUGIN`):
  float slider  a number, clamped to the valid range with a warning
  angle         degrees
  point         X,Y in pixels of the input layer
  popup         the choice's text ("Mirrored Tile") or its number from 1
  checkbox      on, off, true, false, 1 or 0
  layer         an image file (may hold %04d), self or none
  path          a mask number (masks count from 1 in the order given) or none

Masks (--mask): SVG path data in the input's pixels, e.g. "M 10 20 C 30 5 50 40 60 20 Z"
(each subpath is one mask), @FILE.svg (every <path> element's d) or @FILE.json.

Files: read with OpenImageIO (PNG, JPEG, TIFF, OpenEXR, ...). The output's
extension picks its format: .png and .tif/.tiff (8 or 16 bits, as the render's
depth), .exr (half float, premultiplied), .jpg/.jpeg (8 bits; JPEG has no alpha,
so the colour is written composited over black). PNG and TIFF keep the input's
channels where the render allows: alpha only when the input had alpha or the
render left a pixel less than opaque, one grey channel while the input was grey
and every pixel came out grey; otherwise RGBA. EXR is always RGBA. Float files
are clamped to 0..1, with a warning that counts the pixels clamped.

Movies (.mp4, .mov, .mkv, .webm; .avi, .mpg and other containers are read
too) are frame sequences: frame 1 is the first frame, --frames picks (all
frames without it), and a movie works as a layer, frame k of the render taking
the layer's frame k. A movie output holds the rendered frames in order at
--fps, encoded with FFmpeg's libraries: lossless FFV1 in .mkv and PNG in .mov
(both keep alpha and 16 bits), H.264 in .mp4 and VP9 in .webm (for delivery,
lossy); --codec names another encoder. It is written to a temporary file and
put in place when the last frame is done.

16-bit files become c16 -> (c16*32768+32767)/65535 in the 0..32768 world and
go back out as (c15*65535+16384)/32768. The world holds 32769 levels, so 8-bit
files and 16-bit files written by fxhost survive a copy bit for bit; any other
16-bit file loses at most one level of 65535 per channel (the lowest bit). 8-bit
files into a 16-bit world become (c8*32768+127)/255. Outputs are written to a
temporary file beside them and renamed when complete: a failure (a full disk
too), Ctrl-C or SIGTERM never leaves a partial file or touches the old output,
which keeps its permissions. An output that is a symbolic link is refused, not
written through; one that is an input (by any name: links, mounts) is refused.
Inputs, layers, job and mask files must be regular files (no devices or pipes;
-i - reads standard input); job and mask files at most 64 MB. --max-pixels
bounds every image from its header, and with it the longest mask a path
follows.

Compression (--compression), by the output's format; PNG, TIFF and EXR stay
lossless whatever is chosen, only size and speed change:
  PNG   deflate level 0 (fastest, largest) to 9 (smallest, slowest), and
        LEVEL:FILTER the row filter: none, sub, up, avg, paeth or adaptive
        (libpng tries all five on every row). Default 3:up: on photographs
        over four times faster than 6:adaptive for files 15-20% larger
  TIFF  none, lzw, zip (default) or zip:1 to zip:9
  EXR   none, rle, zip (default), zips, piz, pxr24 or zip:1 to zip:9
  JPEG  quality 1 to 100 (default 95)
A PNG file is one deflate stream, written by one thread; TIFF strips and EXR
blocks are compressed on all cores (--threads limits them too).

Sequences run as a pipeline: the next 2 frames are read while one renders, and
up to --writers frames are encoded at once, so at most writers + 3 frames are
held in memory. Each file still appears complete or not at all, and frames
are reported, and put in place, in frame order: a failure of frame k leaves
frames before k written and nothing after it.

Timing (--stats): after each frame a line on stderr such as
  frame 3: read 12.1 ms (waited 0.4 ms), render 45.0 ms, write 20.3 ms
and at the end the frames, the total time and each phase's total and mean.
Frames are read ahead and written while later ones render, so "read" is the
time spent reading the frame's files, "waited" the part of it the render had
to wait for, and the total is less than the sum of the phases. With -q the
progress display is gone but these lines stay.

Job files (--job FILE.json) hold the same settings with keyframed parameters,
e.g. {"plugin": "orrelin", "input": "in.png", "output": "out_%04d.png",
"frames": "1-12", "masks": ["M 40 180 C 200 40 440 320 600 180"],
"params": {"Path": 1, "Displacement Amount": [[1, 0], [12, 100]]}};
files in it are relative to the job file's folder; options given beside
--job override it. A job file names its plug-in by name: a module file there
would run that file's code, and is refused unless --allow-job-modules is given.

Exit status: 0 done, 1 failed while loading or rendering, 2 usage (options,
names, values), 128 + the signal when interrupted: 130 SIGINT (Ctrl-C), 143
SIGTERM, 129 SIGHUP. A signal during the last frame's write lets it finish;
a second Ctrl-C stops at once, still removing the temporary file.

Examples:
  fxhost render tessavane -i card.png -o out.png --set "Map Layer=blob.png" \
      --set "Displacement Amount=40"
  fxhost render orrelin -i card.png -o flow_%04d.png --frames 1-12 \
      --mask "M 40 180 C 200 40 440 320 600 180" --set Path=1)";

const char* kPreviewFooter = R"(
Prints one line with the page's address, e.g.
  preview: http://127.0.0.1:41237/?token=9f3c0b...
Open it in a browser: every parameter the plug-in registers is a control, the
render follows each change (at reduced resolution while a slider is dragged),
masks are drawn and edited on the image, and "Save job" downloads a job file
that `fxhost render --job` renders to the same pixels. Serves until Ctrl-C.

Settings are taken as by `render` (--set, --mask, --job, ...); a job file
fills the page at start. Every request needs the token of the printed
address. Layer and mask files are read only from the folders of the files
given and the working directory, and the folders below them.
The HTTP interface is described in docs/fxhost_preview.md.

Examples:
  fxhost preview tessavane -i card.png --set "Map Layer=blob.png"
  fxhost preview --job flow.json -i card.png --save tuned.json)";

}  // namespace

int main(int argc, char** argv) {
  media::FilterLibraryMessages();
  CLI::App app{
      "fxhost: renders image files and frame sequences with effect plug-ins.\n"
      "Plug-ins are found in the plug-in folder and the folders of FXHOST_PLUGIN_PATH\n"
      "(':'-separated), by name without regard to case, or given as a module file.",
      "fxhost"};
  app.set_version_flag(
      "--version", [] { return cli::VersionText(); },
      "Show the version and the file libraries' versions");
  app.require_subcommand(1);
  app.footer("Run `fxhost COMMAND --help` for a command's options.");

  auto* list =
      app.add_subcommand("list", "List the plug-ins found, with the first line of each About text");

  std::string plugin;
  auto* about = app.add_subcommand("about", "Show a plug-in's About text");
  about->add_option("plugin", plugin, "Plug-in name or module file")->required();

  bool json = false;
  auto* params = app.add_subcommand(
      "params", "List a plug-in's parameters: index, name, type, default, values");
  params->add_option("plugin", plugin, "Plug-in name or module file")->required();
  params->add_flag("--json", json, "As JSON, for scripts");
  bool namesOnly = false;
  params->add_flag("--names", namesOnly,
                   "Only the names of the parameters that take a value, one a line (for shell "
                   "completion)");

  cli::RenderOptions ro;
  std::string pluginArg, input, output, job, depth, quality, resolution, aspect, threads, frames,
      fps, compression, writers, maxPixels;
  auto* render = app.add_subcommand("render", "Render an image or a frame sequence with a plug-in");
  render->footer(kRenderFooter);
  auto* oPlugin = render->add_option("plugin", pluginArg,
                                     "Plug-in name (tessavane, orrelin, ...) or module file");
  auto* oInput = render->add_option("-i,--input", input,
                                    "Input image, %04d-style pattern for sequences, or movie; - "
                                    "reads one image from standard input");
  auto* oOutput = render->add_option(
      "-o,--output", output,
      "Output image (a %04d-style pattern for several frames) or movie; - writes one image to "
      "standard output (see --format)");
  render->add_option("--set", ro.sets, "NAME=VALUE, repeatable, NAME exactly as registered")
      ->allow_extra_args(false);
  render->add_option("--mask", ro.masks, "Mask: SVG path data, @FILE.svg or @FILE.json; repeatable")
      ->allow_extra_args(false);
  auto* oDepth = render->add_option(
      "--depth", depth, "8 or 16 bits per channel (default: 8 for 8-bit files, else 16)");
  auto* oQuality = render->add_option("--quality", quality, "high (default) or low");
  auto* oRes =
      render->add_option("--resolution", resolution,
                         "full (default), half, third or quarter: the output has the reduced size");
  auto* oAspect =
      render->add_option("--pixel-aspect", aspect, "Pixel aspect ratio N/D (default 1/1)");
  auto* oThreads = render->add_option(
      "--threads", threads, "Worker threads; 0 (default) uses all cores, 1 renders serially");
  auto* oFrames =
      render->add_option("--frames", frames, "Frames A-B (or one frame N) of a sequence");
  auto* oFps =
      render->add_option("--fps", fps, "Frame rate N or N/D (default 24); a movie output's rate");
  std::string codec, format;
  auto* oFormat = render->add_option(
      "--format", format,
      "The format written to standard output with -o -: png (default), tif, exr or jpg; "
      "standard input's format (-i -) is found from its content");
  auto* oCodec = render->add_option(
      "--codec", codec,
      "A movie output's encoder, by FFmpeg's name (default by the container: ffv1 for .mkv, png "
      "for .mov, libx264 for .mp4, libvpx-vp9 for .webm)");
  auto* oCompression = render->add_option(
      "--compression", compression,
      "How the output is compressed; lossless for PNG, TIFF and EXR (see below)");
  auto* oWriters =
      render->add_option("--writers", writers,
                         "Frames encoded at once (default: one per two cores, at most 6); 1 to " +
                             std::to_string(core::kMaxWriters));
  auto* oMaxPixels = render->add_option(
      "--max-pixels", maxPixels,
      "Largest image read, in pixels, checked before its memory is taken (default " +
          std::to_string(core::DefaultMaxPixels()) +
          " here: four 16-bit worlds in 16 GB or half the memory)");
  auto* oJob =
      render->add_option("--job", job, "Job file (JSON) with the same settings and keyframes");
  render->add_flag("-q,--quiet", ro.quiet, "No progress display (--stats lines are still printed)");
  render->add_flag("--allow-job-modules", ro.allowJobModules,
                   "Let the job file name a module file (it runs that file's code); "
                   "without it a job file names plug-ins by name only");
  render->add_flag(
      "--stats", ro.stats,
      "After each frame, its read, render and write times on stderr; a total at the end");

  preview::PreviewOptions po;
  std::string previewBind;
  auto* preview =
      app.add_subcommand("preview", "Tune a plug-in's settings on a page in the browser");
  preview->footer(kPreviewFooter);
  auto* pPlugin = preview->add_option("plugin", pluginArg, "Plug-in name or module file");
  auto* pInput =
      preview->add_option("-i,--input", input, "Input image; %04d-style patterns for sequences");
  preview
      ->add_option("--set", po.settings.sets, "NAME=VALUE, repeatable, NAME exactly as registered")
      ->allow_extra_args(false);
  preview
      ->add_option("--mask", po.settings.masks,
                   "Mask: SVG path data, @FILE.svg or @FILE.json; repeatable")
      ->allow_extra_args(false);
  auto* pJob =
      preview->add_option("--job", job, "Job file (JSON) whose settings fill the page at start");
  auto* pFrames =
      preview->add_option("--frames", frames, "Frames A-B of a sequence or keyframed job");
  auto* pFps = preview->add_option("--fps", fps, "Frame rate N or N/D (default 24)");
  auto* pDepth = preview->add_option("--depth", depth,
                                     "8 or 16 bits per channel (default: as the input file)");
  auto* pQuality = preview->add_option("--quality", quality, "high (default) or low");
  auto* pThreads =
      preview->add_option("--threads", threads, "Worker threads; 0 (default) uses all cores");
  auto* pAspect =
      preview->add_option("--pixel-aspect", aspect, "Pixel aspect ratio N/D (default 1/1)");
  auto* pCompression =
      preview->add_option("--compression", compression,
                          "PNG compression of the renders and the saved job, as for render");
  preview->add_option("--port", po.port, "Port to serve on (default 0: a free port)");
  auto* pBind = preview->add_option(
      "--bind", previewBind, "Address to serve on (default 127.0.0.1; any other is warned of)");
  std::string save;
  auto* pSave =
      preview->add_option("--save", save, "Job file written with the page's settings on exit");

  auto* mask = app.add_subcommand("mask", "Mask tools");
  mask->require_subcommand(1);
  std::string maskText, measureFps = "24";
  double measureFrame = 0.0;
  auto* measure = mask->add_subcommand(
      "measure", "Print JSON with every mask's closed flag, segment lengths and total length");
  measure->add_option("mask", maskText, "SVG path data, @FILE.svg or @FILE.json")->required();
  measure->add_option("--fps", measureFps, "Frame rate for keyframed masks (default 24)");
  measure->add_option("--frame", measureFrame,
                      "Frame at which to measure keyframed masks (default 0)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // The option parser's words as one of ours: one line, with the prefix.
    core::PrintError(std::string(e.what()) +
                     " (`fxhost --help` and `fxhost COMMAND --help` "
                     "list the options)");
    return core::kExitUsage;
  }

  return core::RunReportingErrors([&]() -> int {
    if (list->parsed()) return cli::ListCommand();
    if (about->parsed()) return cli::AboutCommand(plugin);
    if (params->parsed() && namesOnly) return cli::ParamNamesCommand(plugin);
    if (params->parsed()) return cli::ParamsCommand(plugin, json);
    if (measure->parsed()) return cli::MaskMeasureCommand(maskText, measureFps, measureFrame);
    auto given = [](CLI::Option* o, const std::string& v) -> std::optional<std::string> {
      if (o->count() == 0) return std::nullopt;
      return v;
    };
    if (preview->parsed()) {
      cli::RenderOptions& so = po.settings;
      so.plugin = given(pPlugin, pluginArg);
      so.input = given(pInput, input);
      so.job = given(pJob, job);
      so.frames = given(pFrames, frames);
      so.fps = given(pFps, fps);
      so.depth = given(pDepth, depth);
      so.quality = given(pQuality, quality);
      so.threads = given(pThreads, threads);
      so.pixelAspect = given(pAspect, aspect);
      so.compression = given(pCompression, compression);
      po.bind = given(pBind, previewBind);
      po.save = given(pSave, save);
      return preview::PreviewCommand(po);
    }
    ro.plugin = given(oPlugin, pluginArg);
    ro.input = given(oInput, input);
    ro.output = given(oOutput, output);
    ro.job = given(oJob, job);
    ro.depth = given(oDepth, depth);
    ro.quality = given(oQuality, quality);
    ro.resolution = given(oRes, resolution);
    ro.pixelAspect = given(oAspect, aspect);
    ro.threads = given(oThreads, threads);
    ro.frames = given(oFrames, frames);
    ro.fps = given(oFps, fps);
    ro.codec = given(oCodec, codec);
    ro.format = given(oFormat, format);
    ro.compression = given(oCompression, compression);
    ro.writers = given(oWriters, writers);
    ro.maxPixels = given(oMaxPixels, maxPixels);
    return cli::RenderCommand(ro);
  });
}
