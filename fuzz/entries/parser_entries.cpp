// Fuzz entries of the text parsers: SVG path data, SVG and JSON mask files,
// job files. Each also does with the result what the tool does next (masks
// validated and measured, tracks read at frames, frame and rate options
// parsed), so that a parser's output that later code cannot take is found
// too.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/entries/fuzz_entries.h"
#include "fxhost/core/frames.h"
#include "fxhost/core/job_file.h"
#include "fxhost/core/keyframes.h"
#include "fxhost/core/mask_files.h"
#include "fxhost/core/parse_error.h"
#include "fxhost/core/path_data.h"
#include "fxhost/core/value_parse.h"
#include "render_host/host_error.h"
#include "render_host/mask.h"

namespace fxfuzz {
namespace {

std::string_view Text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// As `mask measure` and a render do: refused (HostError) or measured.
void Measure(const fx::Mask& mask) {
  try {
    mask.Validate();
  } catch (const fx::HostError&) {
    return;
  }
  const double last = mask.keys.back().time;
  for (double t : {-1.0, 0.0, last * 0.5, last + 1.0}) {
    const std::vector<fx::CubicBezier> segments = fx::Segments(mask.ShapeAt(t));
    // A bounded number of segments keeps every input quick.
    const size_t n = std::min<size_t>(segments.size(), 32);
    for (size_t i = 0; i < n; ++i) {
      const fx::SegmentMeasure measure = fx::Measure(segments[i]);
      fx::PointAtLength(segments[i], measure.length * 0.5, measure);
      fx::PointAtLength(segments[i], measure.length * 2.0, measure);
    }
  }
}

void MeasureShapes(const std::vector<fx::MaskShape>& shapes) {
  for (const fx::MaskShape& shape : shapes) Measure(fx::Mask::Static(shape));
}

bool AllNumbers(const fxcli::ParamTrack& track) {
  return std::all_of(track.keys.begin(), track.keys.end(),
                     [](const fxcli::Keyframe& k) { return fxcli::ParseNumberText(k.value).has_value(); });
}

}  // namespace

int PathData(const uint8_t* data, size_t size) {
  try {
    MeasureShapes(fxcli::ParseSvgPathData(Text(data, size)));
  } catch (const fxcli::ParseError&) {
  }
  return 0;
}

int SvgMask(const uint8_t* data, size_t size) {
  try {
    MeasureShapes(fxcli::ReadSvgMasksFromString(Text(data, size), "masks.svg"));
  } catch (const fxcli::ParseError&) {
  }
  return 0;
}

int JsonMask(const uint8_t* data, size_t size) {
  try {
    for (const fx::Mask& mask : fxcli::ReadJsonMasksFromString(Text(data, size), "masks.json", 24.0)) {
      Measure(mask);
    }
  } catch (const fxcli::ParseError&) {
  }
  return 0;
}

int JobFile(const uint8_t* data, size_t size) {
  fxcli::Job job;
  try {
    job = fxcli::ReadJobFromString(Text(data, size), "job.json", "/nonexistent/jobs");
  } catch (const fxcli::ParseError&) {
    return 0;
  }
  // What the render command does with the fields, one by one, each refused
  // on its own.
  auto refusable = [](auto&& step) {
    try {
      step();
    } catch (const fxcli::ParseError&) {
    } catch (const fx::HostError&) {
    }
  };
  if (job.frames) refusable([&] { fxcli::ParseFrameRange(*job.frames); });
  if (job.fps) refusable([&] { fxcli::ParseRate(*job.fps); });
  for (const std::string* path : {&job.input, &job.output}) {
    if (fxcli::HasFramePattern(*path)) {
      refusable([&] { fxcli::FormatFramePath(*path, 7); });
      refusable([&] { fxcli::FormatFramePath(*path, -3); });
    }
  }
  for (const std::string& maskText : job.masks) {
    // Mask files would be read from disk; the mask readers have targets of
    // their own.
    if (!maskText.empty() && maskText[0] == '@') continue;
    refusable([&] {
      for (const fx::Mask& mask : fxcli::LoadMasks(maskText, 24.0)) Measure(mask);
    });
  }
  for (const fxcli::ParamTrack& track : job.params) {
    const double first = track.keys.front().frame, last = track.keys.back().frame;
    for (PF_ParamType type : {PF_Param_FLOAT_SLIDER, PF_Param_ANGLE, PF_Param_POINT,
                              PF_Param_POPUP, PF_Param_CHECKBOX}) {
      for (double frame : {first - 1.0, first, (first + last) * 0.5, first + (last - first) / 3.0,
                           last, last + 1.0}) {
        const std::string value = fxcli::TrackValueAt(track, type, frame);
        fxcli::ParsePointText(value);
        fxcli::ParseCheckboxText(value);
        // Between two numeric keys a number is read, never an overflow.
        if (type == PF_Param_FLOAT_SLIDER && AllNumbers(track) && !fxcli::ParseNumberText(value)) {
          Fail("job track '" + track.name + "' at frame " + std::to_string(frame) + " reads '" +
               value + "', not a number");
        }
      }
    }
  }
  return 0;
}

}  // namespace fxfuzz
