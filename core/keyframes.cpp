// Reading a parameter track at a frame.
#include "core/keyframes.h"

#include <cmath>
#include <stdexcept>

#include "core/text.h"
#include "core/value_parse.h"

namespace core {

std::string TrackValueAt(const ParamTrack& track, PF_ParamType type, double frame) {
  const std::vector<Keyframe>& keys = track.keys;
  if (keys.empty()) throw std::invalid_argument("parameter '" + track.name + "' has no value");
  // Outside the keys the nearest value holds. Past these two tests there are at least two keys and
  // frame lies strictly between the first and the last.
  if (frame <= keys.front().frame) return keys.front().value;
  if (frame >= keys.back().frame) return keys.back().value;
  size_t next = 1;
  while (next < keys.size() && keys[next].frame <= frame) ++next;
  const Keyframe& a = keys[next - 1];
  // A frame exactly on a key returns its text as written, not reformatted.
  if (next == keys.size() || a.frame == frame) return a.value;
  const Keyframe& b = keys[next];

  const bool linear =
      type == PF_Param_FLOAT_SLIDER || type == PF_Param_ANGLE || type == PF_Param_POINT;
  // Other types hold the earlier value until the next key.
  if (!linear) return a.value;
  // Keys 10 at frame 0 and 50 at frame 24 give t = 0.25 and the value 20 at frame 6.
  const double t = (frame - a.frame) / (b.frame - a.frame);
  if (type == PF_Param_POINT) {
    const auto ca = ParsePercentPointText(a.value), cb = ParsePercentPointText(b.value);
    // Percentages are blended only when both keys use them; otherwise both must parse as plain
    // points, or the earlier value holds.
    if (ca && cb) {
      return FormatNumber(std::lerp(ca->first, cb->first, t)) + "%," +
             FormatNumber(std::lerp(ca->second, cb->second, t)) + "%";
    }
    const auto pa = ParsePointText(a.value), pb = ParsePointText(b.value);
    if (!pa || !pb) return a.value;
    return FormatNumber(std::lerp(pa->first, pb->first, t)) + "," +
           FormatNumber(std::lerp(pa->second, pb->second, t));
  }
  const auto va = ParseNumberText(a.value), vb = ParseNumberText(b.value);
  if (!va || !vb) return a.value;
  return FormatNumber(std::lerp(*va, *vb, t));
}

}  // namespace core
