// Parameter values over time: a track of keys (frame, value text), read at
// any frame.
#pragma once

#include <string>
#include <vector>

#include "plugin_api/pf_params.h"

namespace core {

struct Keyframe {
  double frame = 0.0;
  std::string value;         // as for --set NAME=VALUE
  std::string pointer = {};  // in a job file, the value's JSON pointer ("/params/Angle/1/1")
};

// Keys in ascending frame order; a constant value is one key.
struct ParamTrack {
  std::string name;
  std::vector<Keyframe> keys;
};

// The value at `frame`: linear between keys for float sliders, angles and
// points ("X,Y"), held from the earlier key for every other type, held
// before the first and after the last key. Interpolated numbers are
// written so that they read back exactly. When a key's text is not a
// number the earlier key's text is returned unchanged, for the value
// parser to report. Throws std::invalid_argument for a track without keys.
std::string TrackValueAt(const ParamTrack& track, PF_ParamType type, double frame);

}  // namespace core
