// Fuzz entries of the text parsers: SVG path data, SVG and JSON mask files,
// job files. Each also does with the result what the tool does next (masks
// validated and measured, tracks read at frames, frame and rate options
// parsed), so that a parser's output that later code cannot take is found
// too.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/frames.h"
#include "core/job_file.h"
#include "core/keyframes.h"
#include "core/mask_files.h"
#include "core/parse_error.h"
#include "core/path_data.h"
#include "core/value_parse.h"
#include "fuzz/entries/fuzz_entries.h"
#include "render_host/host_error.h"
#include "render_host/mask.h"

namespace fxfuzz {
namespace {

std::string_view Text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// As `mask measure` and a render do: refused (HostError) or measured.
void Measure(const render_host::Mask& mask) {
  try {
    mask.Validate();
  } catch (const render_host::HostError&) {
    return;
  }
  const double last = mask.keys.back().time;
  for (double t : {-1.0, 0.0, last * 0.5, last + 1.0}) {
    const std::vector<render_host::CubicBezier> segments = render_host::Segments(mask.ShapeAt(t));
    // A bounded number of segments keeps every input quick.
    const size_t n = std::min<size_t>(segments.size(), 32);
    for (size_t i = 0; i < n; ++i) {
      const render_host::SegmentMeasure measure = render_host::Measure(segments[i]);
      render_host::PointAtLength(segments[i], measure.length * 0.5, measure);
      render_host::PointAtLength(segments[i], measure.length * 2.0, measure);
    }
  }
}

void MeasureShapes(const std::vector<render_host::MaskShape>& shapes) {
  for (const render_host::MaskShape& shape : shapes) Measure(render_host::Mask::Static(shape));
}

bool AllNumbers(const core::ParamTrack& track) {
  return std::all_of(track.keys.begin(), track.keys.end(), [](const core::Keyframe& k) {
    return core::ParseNumberText(k.value).has_value();
  });
}

}  // namespace

int PathData(const uint8_t* data, size_t size) {
  try {
    MeasureShapes(core::ParseSvgPathData(Text(data, size)));
  } catch (const core::ParseError&) {
  }
  return 0;
}

int SvgMask(const uint8_t* data, size_t size) {
  try {
    MeasureShapes(core::ReadSvgMasksFromString(Text(data, size), "masks.svg"));
  } catch (const core::ParseError&) {
  }
  return 0;
}

int JsonMask(const uint8_t* data, size_t size) {
  try {
    for (const render_host::Mask& mask :
         core::ReadJsonMasksFromString(Text(data, size), "masks.json", 24.0)) {
      Measure(mask);
    }
  } catch (const core::ParseError&) {
  }
  return 0;
}

int JobFile(const uint8_t* data, size_t size) {
  core::Job job;
  try {
    job = core::ReadJobFromString(Text(data, size), "job.json", "/nonexistent/jobs");
  } catch (const core::ParseError&) {
    return 0;
  }
  // What the render command does with the fields, one by one, each refused
  // on its own.
  auto refusable = [](auto&& step) {
    try {
      step();
    } catch (const core::ParseError&) {
    } catch (const render_host::HostError&) {
    }
  };
  if (job.frames) refusable([&] { core::ParseFrameRange(*job.frames); });
  if (job.fps) refusable([&] { core::ParseRate(*job.fps); });
  for (const std::string* path : {&job.input, &job.output}) {
    if (core::HasFramePattern(*path)) {
      refusable([&] { core::FormatFramePath(*path, 7); });
      refusable([&] { core::FormatFramePath(*path, -3); });
    }
  }
  for (const std::string& maskText : job.masks) {
    // Mask files would be read from disk; the mask readers have targets of
    // their own.
    if (!maskText.empty() && maskText[0] == '@') continue;
    refusable([&] {
      for (const render_host::Mask& mask : core::LoadMasks(maskText, 24.0)) Measure(mask);
    });
  }
  for (const core::ParamTrack& track : job.params) {
    const double first = track.keys.front().frame, last = track.keys.back().frame;
    for (PF_ParamType type : {PF_Param_FLOAT_SLIDER, PF_Param_ANGLE, PF_Param_POINT, PF_Param_POPUP,
                              PF_Param_CHECKBOX}) {
      for (double frame : {first - 1.0, first, (first + last) * 0.5, first + (last - first) / 3.0,
                           last, last + 1.0}) {
        const std::string value = core::TrackValueAt(track, type, frame);
        core::ParsePointText(value);
        core::ParseCheckboxText(value);
        // Between two numeric keys a number is read, never an overflow.
        if (type == PF_Param_FLOAT_SLIDER && AllNumbers(track) && !core::ParseNumberText(value)) {
          Fail("job track '" + track.name + "' at frame " + std::to_string(frame) + " reads '" +
               value + "', not a number");
        }
      }
    }
  }
  return 0;
}

}  // namespace fxfuzz
