// Throughput of our two effects through the render host against the OpenCV
// pipelines a user would write instead, on the same generated frames and the
// same thread counts, with cv::remap alone and a frame copy as floors.
//
// Every figure is megapixels per second of output: the median of repeated
// runs after one warm-up, with the fastest and slowest run. The ratio column
// is ours / OpenCV for the pipeline of the same kind, depth, size and thread
// count. Without OpenCV the program reports our figures only.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_inputs.h"
#include "render_host/effect_instance.h"
#include "render_host/mask.h"
#include "render_host/module.h"
#include "render_host/world.h"

#if defined(FX_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Filled by `ParseOptions` and passed on as const from there. The defaults apply where an option
// is not given, except for `threads`, whose default depends on the machine.
struct Options {
  std::string csv;
  int repeats = 7;
  double budgetSeconds = 6.0;  // per cell: fewer repeats (at least 3) past it
  bool only1080 = false;
  // A width above 0 is the sign that `--size` was given. The parser refuses sizes below 16, so 0
  // cannot come from the command line.
  int width = 0, height = 0;  // --size: one custom size instead
  std::vector<int> threads;
  std::string filter;  // substring of the row name; empty: all
};

// The stream is a parameter because the text goes to stdout when asked for with `--help` and to
// stderr after an unknown option.
void Usage(FILE* to) {
  std::fprintf(to,
               "usage: compare [--csv FILE] [--repeats N] [--budget SECONDS] [--1080-only]\n"
               "               [--size WxH] [--threads LIST] [--only TEXT]\n"
               "\n"
               "Times Tessavane and Orrelin through the render host and the OpenCV pipelines\n"
               "a user would write instead (with cv::remap alone and a frame copy as floors)\n"
               "on generated 1920x1080 and 3840x2160 frames, and prints one table of\n"
               "megapixels per second: median of N runs (default 7) after a warm-up, with\n"
               "min and max, and the ratio ours / OpenCV.\n"
               "\n"
               "  --csv FILE       also write the table as CSV to FILE\n"
               "  --repeats N      runs per cell (default 7)\n"
               "  --budget SECONDS stop a cell after at least 3 runs once its runs took this\n"
               "                   long (default 6)\n"
               "  --1080-only      skip 3840x2160\n"
               "  --size WxH       one other frame size instead (for profiling)\n"
               "  --threads LIST   comma-separated thread counts (default 1,2,all cores)\n"
               "  --only TEXT      only rows whose name contains TEXT\n");
}

// Returns false for a bad value or an unknown option, which `main` turns into exit code 2.
// `--help` and a missing value end the program from inside this function instead.
bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the argument after the current option and advances `i`, so the loop does not read that
    // value as an option of its own. At the end of the arguments it exits with 2.
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "compare: %s needs %s\n", a.c_str(), what);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      std::exit(0);
    } else if (a == "--csv") {
      o->csv = value("a file name");
    } else if (a == "--repeats") {
      // `atoi` gives 0 for text that is not a number, and the floor of 1 makes sure `Measure` has
      // at least one rate to take a median of.
      o->repeats = std::max(1, std::atoi(value("a count")));
    } else if (a == "--budget") {
      // Text that is not a number reads as 0, which makes cells stop after three runs.
      o->budgetSeconds = std::atof(value("seconds"));
    } else if (a == "--1080-only") {
      o->only1080 = true;
    } else if (a == "--size") {
      const std::string size = value("a size such as 480x270");
      // Both numbers must convert and lie in range: `480x270` passes, while `480` alone converts
      // one and is refused.
      if (std::sscanf(size.c_str(), "%dx%d", &o->width, &o->height) != 2 || o->width < 16 ||
          o->height < 16 || o->width > 30000 || o->height > 30000) {
        std::fprintf(stderr, "compare: bad size '%s' (WxH, each 16 to 30000)\n", size.c_str());
        return false;
      }
    } else if (a == "--threads") {
      std::string list = value("a list such as 1,2,15");
      // Walks from comma to comma. For `1,2,15` the items start at 0, 2 and 4, and the last `find`
      // returns npos, which `min` cuts to the list's length. An empty item, as in `1,,2`, reads as
      // 0 and is refused; a comma at the very end just finishes the loop.
      for (size_t p = 0; p < list.size();) {
        const size_t q = std::min(list.find(',', p), list.size());
        const int t = std::atoi(list.substr(p, q - p).c_str());
        if (t < 1) {
          std::fprintf(stderr, "compare: bad thread count in '%s'\n", list.c_str());
          return false;
        }
        o->threads.push_back(t);
        p = q + 1;
      }
    } else if (a == "--only") {
      o->filter = value("text");
    } else {
      std::fprintf(stderr, "compare: unknown option '%s'\n\n", a.c_str());
      Usage(stderr);
      return false;
    }
  }
  // The steps avoid duplicate counts: one core gives 1, two cores give 1,2 and sixteen give
  // 1,2,16. A hardware count reported as 0 is treated as 1.
  if (o->threads.empty()) {
    const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    o->threads = {1};
    if (all >= 2) o->threads.push_back(2);
    if (all > 2) o->threads.push_back(all);
  }
  return true;
}

// ---- Frames ----------------------------------------------------------------

// An S-shaped open mask of three segments, about 2000 pixels long, placed in
// a 1920x1080 frame (the same mask at 4K: the walk is a fixed cost).
render_host::Mask LongMask() {
  // Four vertices give the three segments. The first has no incoming tangent and the last no
  // outgoing one, since the path is open.
  render_host::MaskShape shape;
  shape.vertices = {
      render_host::MaskVertex{{150.0, 900.0}, {}, {187.5, -375.0}},
      render_host::MaskVertex{{562.5, 412.5}, {-150.0, 0.0}, {225.0, 0.0}},
      render_host::MaskVertex{{975.0, 862.5}, {-225.0, 0.0}, {187.5, 0.0}},
      render_host::MaskVertex{{1387.5, 375.0}, {-75.0, 225.0}, {}},
  };
  return render_host::Mask::Static(shape);
}

// Adds up the arc lengths of the segments of the first key's shape, so the mask must have at least
// one key.
double MaskLength(const render_host::Mask& mask) {
  double total = 0.0;
  for (const render_host::CubicBezier& s : render_host::Segments(mask.keys.front().shape)) {
    total += render_host::ArcLength(s);
  }
  return total;
}

// ---- Timing ----------------------------------------------------------------

struct Timing {
  // These stay 0 when a run failed; check `ok` before reading them as speeds.
  double median = 0.0, min = 0.0, max = 0.0;  // megapixels per second
  int runs = 0;
  bool ok = true;
};

// One warm-up, then up to `repeats` timed runs; `run` returns false on failure.
Timing Measure(const Options& o, double megapixels, const std::function<bool()>& run) {
  // The first call is neither timed nor counted against the budget, so first-use work such as
  // allocating buffers stays out of the rates. A failure in any run drops the rates gathered so
  // far and returns with `ok` false.
  Timing t;
  if (!run()) {
    t.ok = false;
    return t;
  }
  std::vector<double> rates;
  double spent = 0.0;
  for (int i = 0; i < o.repeats; ++i) {
    const auto start = Clock::now();
    if (!run()) {
      t.ok = false;
      return t;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Work over time: a 1920x1080 frame is 2.0736 megapixels, so a run of 0.02 s counts as 103.68
    // MP/s.
    rates.push_back(megapixels / seconds);
    spent += seconds;
    // Three runs are the least that give a median with a run on either side. With a budget of 6 s
    // and runs of 2.5 s, the third brings the total to 7.5 s and ends the cell; a smaller
    // `repeats` ends the loop sooner.
    if (rates.size() >= 3 && spent > o.budgetSeconds) break;
  }
  std::sort(rates.begin(), rates.end());
  const size_t n = rates.size();
  // An even count has no middle element, so the two around the middle are averaged: for four rates
  // those at index 1 and 2.
  t.median = n % 2 ? rates[n / 2] : 0.5 * (rates[n / 2 - 1] + rates[n / 2]);
  t.min = rates.front();
  t.max = rates.back();
  t.runs = static_cast<int>(n);
  return t;
}

// ---- Our renders -------------------------------------------------------------

enum class Setting { kHighDefaults, kHighSmooth9Antialias, kLow };

// Keeps loaded modules by name until the program ends, so later cells reuse them. If loading
// throws, the entry stays empty and the next call tries again.
std::shared_ptr<render_host::Module> LoadModule(const char* name) {
  static std::map<std::string, std::shared_ptr<render_host::Module>> loaded;
  auto& m = loaded[name];
  if (!m) m = render_host::Module::Load(std::string(FX_PLUGIN_DIR) + "/" + name + ".so");
  return m;
}

// The two worlds of one size and depth, shared by the effects and the OpenCV pipelines so that
// both work on the same pixels.
struct Frames {
  std::shared_ptr<render_host::World> input, map;
};

// Sets up the effect outside the timing and hands `Measure` just the render. The same output world
// serves the warm-up and the timed runs.
Timing OurTessavane(const Options& o, const Frames& f, Setting setting, int threads) {
  render_host::EffectInstance effect(LoadModule("Tessavane"));
  effect.SetInput(f.input);
  effect.SetLayer("Map Layer", f.map);
  effect.SetFloat("Displacement Amount", 40.0);
  effect.SetQuality(setting != Setting::kLow);
  if (setting == Setting::kHighSmooth9Antialias) {
    effect.SetPopup("Smooth Map Layer", "9x9");
    effect.SetCheckbox("Antialiasing", true);
  }
  effect.SetThreads(threads);
  render_host::World out;
  const double mp = f.input->width() * static_cast<double>(f.input->height()) / 1e6;
  // Any render error turns into false, which marks the row as failed instead of ending the
  // program.
  return Measure(o, mp, [&] { return effect.Render(&out) == PF_Err_NONE; });
}

// Used for the full frames and, with 16x16 frames, by `PathWalkMilliseconds`; the settings here
// therefore affect both figures.
Timing OurOrrelin(const Options& o, const Frames& f, int threads) {
  render_host::EffectInstance effect(LoadModule("Orrelin"));
  effect.SetInput(f.input);
  effect.SetLayer("Map Layer", f.map);
  effect.SetPath("Path", effect.AddMask(LongMask()));
  effect.SetFloat("Displacement Amount", 40.0);
  effect.SetFloat("Map Time Scale", 20.0);
  effect.SetPopup("Layer Tiling", "Mirrored Tile");
  effect.SetThreads(threads);
  render_host::World out;
  const double mp = f.input->width() * static_cast<double>(f.input->height()) / 1e6;
  return Measure(o, mp, [&] { return effect.Render(&out) == PF_Err_NONE; });
}

// Orrelin on a 16x16 layer with the same mask: all but a trace of its time is
// the path walk, given here in milliseconds (as "megapixels" 1e-3 per run the
// rate's inverse is the time).
double PathWalkMilliseconds(const Options& o, render_host::Depth depth) {
  Frames f{fxbench::Waves(16, 16, depth, 0.0), fxbench::Waves(16, 16, depth, 1.7)};
  const Timing t = OurOrrelin(o, f, 1);
  // Turns the rate back into time: 16x16 is 0.000256 megapixels, so a median of 0.128 MP/s means
  // 0.002 s, or 2 ms. A failed render gives NaN.
  return t.ok ? (16.0 * 16.0 / 1e6) / t.median * 1e3 : NAN;
}

// ---- OpenCV pipelines ----------------------------------------------------------

#if defined(FX_HAVE_OPENCV)

cv::Mat AsMat(const render_host::World& w) {
  const int type = w.depth() == render_host::Depth::k8 ? CV_8UC4 : CV_16UC4;
  // A header over the world's own pixels, with no copy: the world must outlive the Mat. Passing
  // `rowbytes` as the step keeps rows aligned even if they are padded. The cast is needed because
  // the constructor takes a non-const pointer; the pipelines use these Mats as sources only.
  return cv::Mat(w.height(), w.width(), type, const_cast<void*>(w.def()->data),
                 static_cast<size_t>(w.def()->rowbytes));
}

// The identity maps, made once per size as a user would.
struct BaseGrid {
  // `x` holds each pixel's column and `y` its row, so row 2, column 5 has 5 and 2; remapping with
  // them unchanged would reproduce the image.
  cv::Mat x, y;
  explicit BaseGrid(cv::Size size) : x(size, CV_32F), y(size, CV_32F) {
    for (int r = 0; r < size.height; ++r) {
      float* px = x.ptr<float>(r);
      float* py = y.ptr<float>(r);
      for (int c = 0; c < size.width; ++c) {
        px[c] = static_cast<float>(c);
        py[c] = static_cast<float>(r);
      }
    }
  }
};

// Grey as float, Scharr gradients, maps x + k gx and y + k gy, bilinear remap
// with reflected borders.
struct CvTessavane {
  // Held by reference, so the grid must outlive the pipeline. The Mats below are members so that
  // the buffers allocated in the warm-up are reused by the timed runs.
  const BaseGrid& grid;
  cv::Mat grey, greyF, gx, gy, mapX, mapY, out;
  bool operator()(const cv::Mat& input, const cv::Mat& map) {
    cv::cvtColor(map, grey, cv::COLOR_BGRA2GRAY);
    // Brings both depths to the range 0 to 1, with 32768 as full scale for 16 bits, so that the
    // same `k` gives the same displacement for either.
    grey.convertTo(greyF, CV_32F, map.depth() == CV_8U ? 1.0 / 255.0 : 1.0 / 32768.0);
    cv::Scharr(greyF, gx, CV_32F, 1, 0);
    cv::Scharr(greyF, gy, CV_32F, 0, 1);
    // Gives 2.5, so a full step from 0 to 1 moves a pixel by 16 * 2.5 = 40, the displacement
    // amount set on our effects.
    const double k = 40.0 / 16.0;  // Scharr's largest response to a unit step is 16
    cv::scaleAdd(gx, k, grid.x, mapX);
    cv::scaleAdd(gy, k, grid.y, mapY);
    cv::remap(input, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return true;
  }
};

// Grey, a table from grey level to the offset along a path, maps from it,
// bilinear remap.
struct CvOrrelin {
  const BaseGrid& grid;
  std::vector<float> tableX, tableY;
  cv::Mat grey, mapX, mapY, out;
  // `levels` must be at least 2 because of the division by `levels - 1`. The angle runs from 0 to
  // 6 radians: level 0 gives offset (0, 0), and the top level about (-12, -56).
  CvOrrelin(const BaseGrid& g, int levels) : grid(g), tableX(levels), tableY(levels) {
    for (int i = 0; i < levels; ++i) {
      const double a = 6.0 * i / (levels - 1);
      tableX[i] = static_cast<float>(300.0 * std::cos(a) - 300.0);
      tableY[i] = static_cast<float>(200.0 * std::sin(a));
    }
  }
  bool operator()(const cv::Mat& input, const cv::Mat& map) {
    cv::cvtColor(map, grey, cv::COLOR_BGRA2GRAY);
    mapX.create(grey.size(), CV_32F);
    mapY.create(grey.size(), CV_32F);
    const bool deep = grey.depth() == CV_16U;
    // Splits the rows over the threads set with `cv::setNumThreads`. A row belongs to one range,
    // so no two threads write the same map entries.
    cv::parallel_for_(cv::Range(0, grey.rows), [&](const cv::Range& rows) {
      for (int r = rows.start; r < rows.end; ++r) {
        const float* bx = grid.x.ptr<float>(r);
        const float* by = grid.y.ptr<float>(r);
        float* mx = mapX.ptr<float>(r);
        float* my = mapY.ptr<float>(r);
        if (deep) {
          const uint16_t* g = grey.ptr<uint16_t>(r);
          for (int c = 0; c < grey.cols; ++c) {
            // A 16-bit value can reach 65535 while the table ends at 32768, so higher greys take
            // the last entry instead of reading past it.
            const int level = std::min<int>(g[c], static_cast<int>(tableX.size()) - 1);
            mx[c] = bx[c] + tableX[level];
            my[c] = by[c] + tableY[level];
          }
        } else {
          const uint8_t* g = grey.ptr<uint8_t>(r);
          for (int c = 0; c < grey.cols; ++c) {
            // No clamp is needed here: the 8-bit table has 256 entries, one for any value a byte
            // can hold.
            mx[c] = bx[c] + tableX[g[c]];
            my[c] = by[c] + tableY[g[c]];
          }
        }
      }
    });
    cv::remap(input, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return true;
  }
};

#endif

// ---- The table ---------------------------------------------------------------

struct Row {
  // One line of the output. `kind` and `ours` together decide the pairing in `SetRatios`; bits,
  // size and threads must match as well.
  std::string name;  // "Tessavane high defaults", ...
  int bits;
  std::string size;
  int threads;
  Timing t;
  std::string kind;  // what it is compared with: "tessavane", "orrelin" or ""
  bool ours;
  // NaN means there is nothing to compare with, and both the table and the CSV leave the field
  // blank for it.
  double ratio = NAN;
};

struct FrameSize {
  int w, h;
  std::string name;
};

// A custom size replaces the standard ones, so `--1080-only` has no effect beside it.
std::vector<FrameSize> FrameSizes(const Options& o) {
  if (o.width > 0) {
    return {{o.width, o.height, std::to_string(o.width) + "x" + std::to_string(o.height)}};
  }
  std::vector<FrameSize> sizes = {{1920, 1080, "1920x1080"}};
  if (!o.only1080) sizes.push_back({3840, 2160, "3840x2160"});
  return sizes;
}

// A case-sensitive substring test. `Tessavane` also selects the OpenCV pipeline of that name, but
// `Tessavane high` does not, and without that row the ratio stays blank.
bool Wanted(const Options& o, const std::string& name) {
  return o.filter.empty() || name.find(o.filter) != std::string::npos;
}

// The rows timed so far, each told on stderr as it comes.
struct Table {
  std::vector<Row> rows;
  // Prints before moving the row into the list, as its strings are gone afterwards. The progress
  // goes to stderr, which keeps stdout to the report.
  void Add(Row row) {
    std::fprintf(stderr, "  %-32s %2d-bit %s %2d threads: %8.2f MP/s\n", row.name.c_str(), row.bits,
                 row.size.c_str(), row.threads, row.t.median);
    rows.push_back(std::move(row));
  }
};

// One size, depth and thread count: the cell every row of the table has.
struct Cell {
  // The size and frames are references to objects owned by the callers, so a cell must not be kept
  // beyond the loop that makes it.
  const FrameSize& size;
  int bits;
  int threads;
  const Frames& frames;
  double megapixels;
};

// Rows that the filter leaves out are skipped before any timing. The timing runs while the row is
// being built, so the progress line appears once the cell is done.
void TimeOurs(const Options& o, const Cell& c, Table& table) {
  const struct {
    const char* name;
    Setting setting;
  } settings[] = {{"Tessavane high defaults", Setting::kHighDefaults},
                  {"Tessavane high 9x9 antialias", Setting::kHighSmooth9Antialias},
                  {"Tessavane low quality", Setting::kLow}};
  for (const auto& s : settings) {
    if (!Wanted(o, s.name)) continue;
    table.Add({s.name, c.bits, c.size.name, c.threads,
               OurTessavane(o, c.frames, s.setting, c.threads), "tessavane", true});
  }
  if (Wanted(o, "Orrelin")) {
    table.Add({"Orrelin", c.bits, c.size.name, c.threads, OurOrrelin(o, c.frames, c.threads),
               "orrelin", true});
  }
}

#if defined(FX_HAVE_OPENCV)

// The OpenCV pipelines, cv::remap alone and a frame copy.
void TimeOpenCv(const Options& o, const Cell& c, const BaseGrid& grid, const cv::Mat& input,
                const cv::Mat& map, Table& table) {
  const double mp = c.megapixels;
  // This setting is global to OpenCV, so it has to be made for each cell before its first timing;
  // otherwise the previous cell's thread count would still hold.
  cv::setNumThreads(c.threads);
  if (Wanted(o, "OpenCV Tessavane pipeline")) {
    // The grid followed by seven empty Mats, one for each buffer; adding a member to the struct
    // means adjusting this list.
    CvTessavane pipeline{grid, {}, {}, {}, {}, {}, {}, {}};
    table.Add({"OpenCV Tessavane pipeline", c.bits, c.size.name, c.threads,
               Measure(o, mp, [&] { return pipeline(input, map); }), "tessavane", false});
  }
  if (Wanted(o, "OpenCV Orrelin pipeline")) {
    // The table needs an entry for both ends of the range: 0 to 255 makes 256 levels, 0 to 32768
    // makes 32769.
    CvOrrelin pipeline(grid, c.bits == 8 ? 256 : 32769);
    table.Add({"OpenCV Orrelin pipeline", c.bits, c.size.name, c.threads,
               Measure(o, mp, [&] { return pipeline(input, map); }), "orrelin", false});
  }
  if (Wanted(o, "cv::remap alone")) {
    // A constant shift with fractional parts, so the bilinear filter has to mix neighbouring
    // pixels. The maps are made before the timing, which leaves the remap alone in the figure.
    cv::Mat mapX = grid.x + 3.25f, mapY = grid.y - 2.5f, out;
    table.Add({"cv::remap alone", c.bits, c.size.name, c.threads,
               Measure(o, mp,
                       [&] {
                         cv::remap(input, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REFLECT);
                         return true;
                       }),
               "", false});
  }
  if (Wanted(o, "frame copy")) {
    // Allocated up front with the input's size and type, so `copyTo` writes into it without
    // allocating.
    cv::Mat out(input.size(), input.type());
    table.Add({"frame copy", c.bits, c.size.name, c.threads,
               Measure(o, mp,
                       [&] {
                         input.copyTo(out);
                         return true;
                       }),
               "", false});
  }
}

#else

// Without OpenCV, the frame copy alone as the floor.
void TimeFrameCopy(const Options& o, const Cell& c, Table& table) {
  if (!Wanted(o, "frame copy")) return;
  render_host::World out(c.size.w, c.size.h, c.frames.input->depth());
  // Copies whole rows including any padding, so the output made with the same size and depth must
  // also have the same row stride.
  const size_t bytes = static_cast<size_t>(c.frames.input->def()->rowbytes) * c.size.h;
  table.Add({"frame copy", c.bits, c.size.name, c.threads,
             Measure(o, c.megapixels,
                     [&] {
                       std::memcpy(out.def()->data, c.frames.input->def()->data, bytes);
                       return true;
                     }),
             "", false});
}

#endif

// Every row of one size and depth, for each thread count.
void TimeSizeAndDepth(const Options& o, const FrameSize& size, int bits, Table& table) {
  const render_host::Depth depth = bits == 8 ? render_host::Depth::k8 : render_host::Depth::k16;
  // Generated once per size and depth and used for all thread counts, so differences between those
  // rows do not come from the content.
  const Frames frames{fxbench::Waves(size.w, size.h, depth, 0.0),
                      fxbench::Waves(size.w, size.h, depth, 1.7)};
  const double mp = size.w * static_cast<double>(size.h) / 1e6;
#if defined(FX_HAVE_OPENCV)
  const BaseGrid grid(cv::Size(size.w, size.h));
  // Both Mats borrow their pixels from `frames`, which lives to the end of this function.
  const cv::Mat input = AsMat(*frames.input), map = AsMat(*frames.map);
#endif
  for (int threads : o.threads) {
    const Cell cell{size, bits, threads, frames, mp};
    TimeOurs(o, cell, table);
#if defined(FX_HAVE_OPENCV)
    TimeOpenCv(o, cell, grid, input, map, table);
#else
    TimeFrameCopy(o, cell, table);
#endif
  }
}

// Ratios: ours over the OpenCV pipeline of the same kind in the same cell.
void SetRatios(std::vector<Row>& rows) {
  // Needs the finished table, because our rows are timed before the OpenCV ones of their cell. The
  // three Tessavane settings share one OpenCV row: at 300 MP/s against 150 the ratio is 2. The
  // floors have an empty kind and take no part.
  for (Row& r : rows) {
    if (!r.ours || r.kind.empty()) continue;
    for (const Row& c : rows) {
      if (!c.ours && c.kind == r.kind && c.bits == r.bits && c.size == r.size &&
          c.threads == r.threads && c.t.ok && c.t.median > 0.0) {
        r.ratio = r.t.median / c.t.median;
      }
    }
  }
}

void PrintTable(const std::vector<Row>& rows) {
  std::printf("\n%-30s %6s %10s %7s %10s %10s %10s %5s %8s\n", "pipeline", "depth", "size",
              "threads", "median", "min", "max", "runs", "ours/cv");
  std::printf("%-30s %6s %10s %7s %10s %10s %10s %5s %8s\n", "", "", "", "", "MP/s", "MP/s", "MP/s",
              "", "");
  for (const Row& r : rows) {
    // Stays an empty string when there is no ratio, so the column prints as blanks.
    char ratio[16] = "";
    if (!std::isnan(r.ratio)) std::snprintf(ratio, sizeof ratio, "%.2fx", r.ratio);
    // A failed row has no rates to show, so it prints the word in the median column and leaves out
    // the rest.
    if (!r.t.ok) {
      std::printf("%-30s %4d-b %10s %7d %10s\n", r.name.c_str(), r.bits, r.size.c_str(), r.threads,
                  "failed");
      continue;
    }
    std::printf("%-30s %4d-b %10s %7d %10.2f %10.2f %10.2f %5d %8s\n", r.name.c_str(), r.bits,
                r.size.c_str(), r.threads, r.t.median, r.t.min, r.t.max, r.t.runs, ratio);
  }
}

// Returns false if the file cannot be opened or written, after telling why on stderr. The fields
// must keep the order of the header line below.
bool WriteCsv(const std::string& path, const std::vector<Row>& rows) {
  std::ofstream csv(path);
  if (!csv) {
    std::fprintf(stderr, "compare: cannot write %s\n", path.c_str());
    return false;
  }
  csv << "pipeline,bits,size,threads,median_mps,min_mps,max_mps,runs,ratio\n";
  for (const Row& r : rows) {
    csv << '"' << r.name << "\"," << r.bits << ',' << r.size << ',' << r.threads << ','
        << r.t.median << ',' << r.t.min << ',' << r.t.max << ',' << r.t.runs << ',';
    // Without a ratio the line ends in a comma, which keeps the number of columns the same for all
    // rows.
    if (!std::isnan(r.ratio)) csv << r.ratio;
    csv << '\n';
  }
  // Output is buffered, so an error such as a full disk may show up only at the flush; testing it
  // here keeps the success message from being printed too early.
  if (!csv.flush()) {
    std::fprintf(stderr, "compare: writing %s failed\n", path.c_str());
    return false;
  }
  std::printf("CSV written to %s\n", path.c_str());
  return true;
}

}  // namespace

// Exit codes: 2 for bad arguments, 1 when the timing throws or the CSV cannot be written, 0
// otherwise. Rows that failed to render do not change the code; they show in the table.
int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) return 2;

  // Made here just to report its length; the renders build their own copy from the same function.
  const render_host::Mask mask = LongMask();
  std::printf("Orrelin's mask: 3 segments, %.0f pixels long\n", MaskLength(mask));
#if !defined(FX_HAVE_OPENCV)
  std::printf("built without OpenCV: our figures only\n");
#endif
  Table table;
  // An exception from loading, frame generation or timing ends the run before the table is
  // printed, leaving the progress lines on stderr as the record of the finished cells.
  try {
    for (const FrameSize& size : FrameSizes(o)) {
      for (int bits : {8, 16}) TimeSizeAndDepth(o, size, bits, table);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "compare: %s\n", e.what());
    return 1;
  }

  SetRatios(table.rows);
  PrintTable(table.rows);
  // Timed separately after the table and printed to stdout alone; these figures do not go into the
  // CSV.
  if (Wanted(o, "Orrelin")) {
    std::printf(
        "\nOrrelin's path walk (16x16 render with the same mask, 1 thread): "
        "%.2f ms 8-bit, %.2f ms 16-bit\n",
        PathWalkMilliseconds(o, render_host::Depth::k8),
        PathWalkMilliseconds(o, render_host::Depth::k16));
  }
  // Comes last, so the table is already on stdout if the file cannot be written.
  if (!o.csv.empty() && !WriteCsv(o.csv, table.rows)) return 1;
  return 0;
}
