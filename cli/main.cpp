// fxhost: renders image files and sequences with effect plug-ins.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "core/messages.h"
#include "core/pixel_bound.h"
#include "core/render_settings.h"
#include "core/settings_table.h"
#include "media/image_file.h"
#include "media/standard_streams.h"
#include "media/stderr_filter.h"
#include "preview/preview_command.h"

namespace {

// Help text of `render`. The raw string ends at the first closing parenthesis followed directly by
// a double quote, so that pair can't appear inside the text. By the conversions it gives, in
// whole-number division, a 16-bit 1 becomes 65535/65535 = 1 in the world and goes back as
// 81919/32768 = 2, the one level that may be lost, while 65535 returns as 65535. By its bound on
// memory, 3 renderers and 2 writers hold at most 3 + 3 + 2 = 8 frames.
const char* const kRenderFooter = R"(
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

Files: PNG, JPEG, TIFF and OpenEXR through their own libraries, other formats
through OpenImageIO, each loaded by the first file of its kind. The output's
extension picks its format: .png (8 or 16 bits, as the render's depth),
.tif/.tiff (8 or 16 bits or 32-bit float, as the render's depth), .exr (half or
32-bit float, premultiplied), .jpg/.jpeg (8 bits; JPEG has no alpha,
so the colour is written composited over black). PNG and TIFF keep the input's
channels where the render allows: alpha only when the input had alpha or the
render left a pixel less than opaque, one grey channel while the input was grey
and every pixel came out grey; otherwise RGBA. EXR is always RGBA. Files of
floats render in float (values above 1 kept; NaN read as 0, infinities as the
largest value, with a warning); at --depth 8 or 16, and from a float render into
.png or .jpg, values are clamped to 0..1 with a warning that counts the pixels.

Movies (.mp4, .mov, .mkv, .webm; .avi, .mpg and other containers are read
too) are frame sequences: frame 1 is the first frame, --frames picks (all
frames without it), and a movie works as a layer, frame k of the render taking
the layer's frame k. A movie output holds the rendered frames in order at
--fps (default: a movie input's own rate and timestamps), encoded with FFmpeg's
libraries: lossless FFV1 in .mkv and PNG in .mov (both keep alpha and 16 bits),
H.264 High in .mp4 and VP9 profile 0 in .webm (YUV 4:2:0 for players, lossy);
--codec names another encoder. A movie input's audio goes along, cut to the
frames rendered (--no-audio leaves it out). Untagged YUV is read as BT.601,
as ffmpeg reads it (--input-colorspace, --input-range say otherwise). It is
written to a temporary file and put in place when the last frame is done.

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

Many stills: -i a folder (its files but hidden ones) or a glob ('shots/*.png',
with *, ? and [...], expanded by fxhost, sorted; regular files only: links,
devices and pipes are left out with a warning) renders each still as a render of
it alone would, into -o a folder (out/, made if its parent exists; each output
keeps its input's name) or a pattern with {name}, the input's name without its
extension ('out/{name}_fx.exr', whose extension picks the format). As many
stills render at once as --threads (default: the cores), at most 16, each with
an effect instance of its own, the threads shared among them. A still that
fails is reported by its file and the others go on; one line sums up
("rendered 998 of 1000 stills into 'out/'; 2 failed") and the exit status is 1
when any failed. Refused before anything renders: an empty selection, two
stills onto one output, an output that is an input, --frames, movies, -o -.
One input takes the same -o forms: -o out/ writes out/NAME, -o 'out/{name}_fx.png'
writes out/STEM_fx.png.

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

Sequences run as a pipeline: up to --renderers frames render at once, each on
an effect instance of its own with a share of --threads (by default one for
large frames, more for smaller ones and when a path is walked first); as many
frames as renderers, at least 2, are read ahead, and up to --writers frames are
encoded at once, so at most max(2, renderers) + renderers + writers frames are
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
      --mask "M 40 180 C 200 40 440 320 600 180" --set Path=1
  fxhost render tessavane -i 'shots/*.png' -o 'out/{name}_fx.png' \
      --set "Displacement Amount=40")";

// Help text of `preview`, a raw string under the same rule as kRenderFooter: line breaks and
// indentation belong to the text, and a closing parenthesis right before a double quote ends it.
const char* const kPreviewFooter = R"(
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

// The table's settings that one front-end takes, as options of its command
// (flags and help from core/settings_table.h), handed over as given.
class SettingOptions {
 public:
  // Makes one option for each table row this front-end takes. Parsing later writes into the Bound
  // of that row, and AddTo() reads it from there.
  SettingOptions(CLI::App& command, core::Front front) {
    for (const core::Setting& row : core::SettingsTable()) {
      // `fronts` is a set of bits, so a row marked for both commands passes for either. A row
      // without flags has no option on the command line.
      if (row.flags.empty() || (row.fronts & front) == 0) continue;
      // The preview's own wording is used only where the table has one; otherwise both commands
      // share the help.
      const std::string& help =
          front == core::kPreviewFront && !row.previewHelp.empty() ? row.previewHelp : row.help;
      // The entry is created in the list before the option is bound, because the option keeps a
      // reference to the entry's string. Filling a local Bound and copying it in afterwards would
      // leave the option writing to the wrong place.
      Bound& b = bound_.emplace_back();
      // AddTo() still reads through this pointer after parsing, so the table must outlive this
      // object.
      b.row = &row;
      if (row.repeatable) {
        // One text per flag: without allow_extra_args(false) a vector option would go on taking
        // the arguments that follow it, such as the next positional one.
        b.option = command.add_option(row.flags, b.texts, help)->allow_extra_args(false);
      } else if (row.flagText) {
        // A flag brings no text of its own, so the table's is stored in advance. It counts only if
        // the flag was given, which AddTo() checks.
        b.text = row.flagText;
        b.option = command.add_flag(row.flags, help);
      } else {
        b.option = command.add_option(row.flags, b.text, help);
      }
    }
  }

  // The settings given, in the table's order.
  void AddTo(cli::RenderOptions& options) const {
    // The order between different settings is thus the table's, not the command line's; the texts
    // of one repeatable setting keep the order in which they were typed.
    for (const Bound& b : bound_) {
      // Testing the text instead would not do: a flag's text is filled in from the start, and an
      // option may be given an empty text.
      if (b.option->count() == 0) continue;
      // A row takes one of these two paths. A single setting has an empty `texts`, so the loop
      // adds nothing; a repeatable one skips this line, and "--mask A --mask B" becomes two "mask"
      // entries, A then B.
      if (!b.row->repeatable) options.Set(b.row->name, b.text);
      for (const std::string& text : b.texts) options.Set(b.row->name, text);
    }
  }

 private:
  // One table row with its option. `text` receives a single value or holds a flag's, `texts`
  // collects a repeatable option's values.
  struct Bound {
    const core::Setting* row = nullptr;
    CLI::Option* option = nullptr;
    std::string text;
    std::vector<std::string> texts;
  };
  // A list leaves its elements where they are as it grows. A vector would move them and leave
  // earlier options with dangling references.
  std::list<Bound> bound_;  // CLI11 holds the texts' addresses
};

// An option's text when it was given.
std::optional<std::string> GivenText(const CLI::Option* option, const std::string& text) {
  // The count decides, not the text, so an empty text that was given is passed on as given.
  if (option->count() == 0) return std::nullopt;
  return text;
}

// `render`'s options: the table's settings and the command's own.
struct RenderCommandLine {
  // The constructor registers the options, app.parse() fills the members they are bound to, and
  // Run() gathers these into `options`. Since the parser keeps references to the members, the
  // object must stay where it was built and live until parsing is over.
  explicit RenderCommandLine(CLI::App& app) {
    command = app.add_subcommand("render", "Render an image or a frame sequence with a plug-in");
    command->footer(kRenderFooter);
    // An optional filled here, because SettingOptions needs the subcommand, which exists only from
    // the line above on.
    settings.emplace(*command, core::kRenderFront);
    // The option's pointer is kept beside its text, so that Run() can tell an option left out from
    // one given.
    oFormat = command->add_option(
        "--format", format,
        "The format written to standard output with -o -: png (default), tif, exr or jpg; "
        "standard input's format (-i -) is found from its content");
    // Taken as text and passed on unparsed. The default in the help is computed on this machine
    // whenever the command line is set up, whichever command follows.
    oMaxPixels = command->add_option(
        "--max-pixels", maxPixels,
        "Largest image read, in pixels, checked before its memory is taken (default " +
            std::to_string(core::DefaultMaxPixels()) +
            " here: four 16-bit worlds in 16 GB or half the memory)");
    oJob =
        command->add_option("--job", job, "Job file (JSON) with the same settings and keyframes");
    // The flags write straight into `options`: false already means not given, so they need no
    // GivenText().
    command->add_flag("-q,--quiet", options.quiet,
                      "No progress display (--stats lines are still printed)");
    command->add_flag("--allow-job-modules", options.allowJobModules,
                      "Let the job file name a module file (it runs that file's code); "
                      "without it a job file names plug-ins by name only");
    command->add_flag(
        "--stats", options.stats,
        "After each frame, its read, render and write times on stderr; a total at the end");
  }

  int Run() {
    // AddTo() appends to the list, so Run() is meant for one call; a second would hand over each
    // setting twice.
    settings->AddTo(options);
    options.job = GivenText(oJob, job);
    options.format = GivenText(oFormat, format);
    options.maxPixels = GivenText(oMaxPixels, maxPixels);
    return cli::RenderCommand(options);
  }

  // The subcommand belongs to the parser; main() asks it whether it was the one parsed.
  CLI::App* command = nullptr;
  std::optional<SettingOptions> settings;
  cli::RenderOptions options;
  // Targets of the options below. They are read through GivenText(), as an empty string alone
  // doesn't say that the option was left out.
  std::string job, format, maxPixels;
  CLI::Option *oJob = nullptr, *oFormat = nullptr, *oMaxPixels = nullptr;
};

// `preview`'s options: the table's settings and the command's own.
struct PreviewCommandLine {
  // Works like RenderCommandLine, and the same rule holds: the parser refers to the members, so
  // the object may not move before parsing is done.
  explicit PreviewCommandLine(CLI::App& app) {
    command = app.add_subcommand("preview", "Tune a plug-in's settings on a page in the browser");
    command->footer(kPreviewFooter);
    settings.emplace(*command, core::kPreviewFront);
    oJob =
        command->add_option("--job", job, "Job file (JSON) whose settings fill the page at start");
    // Bound directly to the field, so leaving the option out keeps the value PreviewOptions starts
    // with.
    command->add_option("--port", options.port, "Port to serve on (default 0: a free port)");
    oBind = command->add_option("--bind", bind,
                                "Address to serve on (default 127.0.0.1; any other is warned of)");
    oSave =
        command->add_option("--save", save, "Job file written with the page's settings on exit");
  }

  int Run() {
    // PreviewOptions holds a RenderOptions of its own, and the table's settings and the job go
    // there, as for `render`. The address and the save file are the preview's own.
    settings->AddTo(options.settings);
    options.settings.job = GivenText(oJob, job);
    options.bind = GivenText(oBind, bind);
    options.save = GivenText(oSave, save);
    return preview::PreviewCommand(options);
  }

  CLI::App* command = nullptr;
  std::optional<SettingOptions> settings;
  preview::PreviewOptions options;
  std::string job, bind, save;
  CLI::Option *oJob = nullptr, *oBind = nullptr, *oSave = nullptr;
};

// list, about, params and mask measure.
struct ToolCommandLines {
  // Three subcommands write to the same `plugin` string. That works because main() requires
  // exactly one subcommand, so a single one of them fills it in a run.
  explicit ToolCommandLines(CLI::App& app) {
    list = app.add_subcommand("list",
                              "List the plug-ins found, with the first line of each About text");
    about = app.add_subcommand("about", "Show a plug-in's About text");
    about->add_option("plugin", plugin, "Plug-in name or module file")->required();
    params = app.add_subcommand("params",
                                "List a plug-in's parameters: index, name, type, default, values");
    params->add_option("plugin", plugin, "Plug-in name or module file")->required();
    params->add_flag("--json", json, "As JSON, for scripts");
    params->add_flag("--names", namesOnly,
                     "Only the names of the parameters that take a value, one a line (for shell "
                     "completion)");
  }

  // After render and preview, as the help lists the commands.
  void AddMask(CLI::App& app) {
    // Sets `measure`, which Run() dereferences, so this must be called before Run() even though it
    // stands apart from the constructor.
    CLI::App* mask = app.add_subcommand("mask", "Mask tools");
    // `mask` does nothing by itself: without a tool after it, parsing fails as a usage error.
    mask->require_subcommand(1);
    measure = mask->add_subcommand(
        "measure", "Print JSON with every mask's closed flag, segment lengths and total length");
    measure->add_option("mask", maskText, "SVG path data, @FILE.svg or @FILE.json")->required();
    // Kept as text, since MaskMeasureCommand() has core::ParseRate() turn it into a numerator and
    // denominator.
    measure->add_option("--fps", measureFps, "Frame rate for keyframed masks (default 24)");
    measure->add_option("--frame", measureFrame,
                        "Frame at which to measure keyframed masks (default 0)");
  }

  // The exit code of the command parsed, if it is one of these.
  std::optional<int> Run() const {
    if (list->parsed()) return cli::ListCommand();
    if (about->parsed()) return cli::AboutCommand(plugin);
    // Tested before the plain `params` below, which would match as well; so --names wins when
    // --json is given too.
    if (params->parsed() && namesOnly) return cli::ParamNamesCommand(plugin);
    if (params->parsed()) return cli::ParamsCommand(plugin, json);
    if (measure->parsed()) return cli::MaskMeasureCommand(maskText, measureFps, measureFrame);
    // No value tells main() that the command is `render` or `preview`. An exit code can't serve
    // for that, as 0 is a result too.
    return std::nullopt;
  }

  CLI::App *list = nullptr, *about = nullptr, *params = nullptr, *measure = nullptr;
  // "24" is the default rate that the help of --fps names; the initializer and that text must
  // change together.
  std::string plugin, maskText, measureFps = "24";
  bool json = false, namesOnly = false;
  // Frame 0 is time 0 at whatever rate, so without --frame the rate has no effect on the time
  // measured.
  double measureFrame = 0.0;
};

}  // namespace

// Sets up the streams, builds the command line, parses it and then runs the one command chosen.
// The try block spans the whole function: the inner handlers take what the parser throws,
// RunReportingErrors() wraps the commands, and the outer handler is left with failures of the
// setup itself.
int main(int argc, char** argv) try {
  media::SecureStandardStreams();
  media::FilterLibraryMessages();
  // Declared before the three objects that add their options to it. All four are locals of this
  // block, so the bound members are alive throughout parsing and the command's run.
  CLI::App app{
      "fxhost: renders image files and frame sequences with effect plug-ins.\n"
      "Plug-ins are found in the plug-in folder and the folders of FXHOST_PLUGIN_PATH\n"
      "(':'-separated), by name without regard to case, or given as a module file.",
      "fxhost"};
  app.set_version_flag(
      "--version", [] { return cli::VersionText(); },
      "Show the version and the file libraries' versions");
  // Exactly one subcommand. The dispatch at the end counts on it when it takes `render` as the
  // case left over.
  app.require_subcommand(1);
  app.footer("Run `fxhost COMMAND --help` for a command's options.");
  // The order of these lines is the order of the commands in the help, which is why AddMask() is
  // called last and not from the constructor.
  ToolCommandLines tools(app);
  RenderCommandLine render(app);
  PreviewCommandLine preview(app);
  tools.AddMask(app);

  try {
    // Parsing only fills the bound members; no command runs until the dispatch below.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // CLI11 reports a request for help or the version by throwing, and these types derive from
    // ParseError. Their handlers must therefore come before that one, or `--help` would be printed
    // as a usage error. app.exit() prints the text and returns the status.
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
    // Bad options end here, before RunReportingErrors() is reached, so this path returns the usage
    // status itself.
    return core::kExitUsage;
  }

  // The commands throw their failures, so they run inside this call, which supplies the exit code
  // in that case too.
  return core::RunReportingErrors([&]() -> int {
    // The code is tested for presence, not for its value: a tool that succeeded returns 0 and must
    // still end the dispatch.
    if (const std::optional<int> code = tools.Run()) return *code;
    if (preview.command->parsed()) return preview.Run();
    // Neither a tool nor `preview` was parsed, and one subcommand is required, so it is `render`.
    return render.Run();
  });
} catch (...) {
  // Setting up the command line failed (out of memory, say): one message.
  core::PrintError(core::DescribeError(std::current_exception()).message);
  // The locals of the try block are already destroyed when this handler runs, so nothing here may
  // refer to the parser or the command objects.
  return core::kExitFailure;
}
