// Reading parameter tracks between and beyond their keys.
#include "core/keyframes.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/value_parse.h"

namespace core {
namespace {

// Keys are given as frame and text pairs; the tests hand them over in rising frame order.
ParamTrack Track(std::vector<Keyframe> keys) { return {"P", std::move(keys)}; }

TEST(Keyframes, LinearForNumbersAnglesAndPoints) {
  const ParamTrack amount = Track({{0, "0"}, {10, "100"}, {20, "50"}});
  for (PF_ParamType type : {PF_Param_FLOAT_SLIDER, PF_Param_ANGLE}) {
    // Frame 2.5 is a quarter of the way from 0 to 10, so 0 to 100 gives 25; frame 15 is halfway
    // from 100 to 50, hence 75.
    EXPECT_EQ(TrackValueAt(amount, type, 2.5), "25");
    EXPECT_EQ(TrackValueAt(amount, type, 10), "100");
    EXPECT_EQ(TrackValueAt(amount, type, 15), "75");
    EXPECT_EQ(TrackValueAt(amount, type, -3), "0");    // held before the first
    EXPECT_EQ(TrackValueAt(amount, type, 400), "50");  // and after the last
  }
  const ParamTrack point = Track({{0, "0,10"}, {4, "40, -10"}});
  EXPECT_EQ(TrackValueAt(point, PF_Param_POINT, 1), "10,5");
  // On a key the text comes back as written, space included, while the interpolated "10,5" is
  // newly formatted.
  EXPECT_EQ(TrackValueAt(point, PF_Param_POINT, 4), "40, -10");
  // The percent signs survive interpolation: a quarter of the way, 0% to 40% gives 10% and 10% to
  // -10% gives 5%.
  const ParamTrack percent = Track({{0, "0%,10%"}, {4, "40%,-10%"}});
  EXPECT_EQ(TrackValueAt(percent, PF_Param_POINT, 1), "10%,5%");
}

TEST(Keyframes, InterpolatedNumbersReadBackExactly) {
  const ParamTrack t = Track({{0, "0"}, {3, "1"}});
  const std::string text = TrackValueAt(t, PF_Param_FLOAT_SLIDER, 1);
  // An exact comparison: the text must carry enough digits for a third to parse back to the very
  // same double.
  EXPECT_EQ(ParseNumberText(text), std::lerp(0.0, 1.0, 1.0 / 3.0));
  EXPECT_EQ(TrackValueAt(Track({{0, "0.1"}, {2, "0.1"}}), PF_Param_FLOAT_SLIDER, 1), "0.1");
}

TEST(Keyframes, HeldForOtherTypes) {
  for (PF_ParamType type : {PF_Param_POPUP, PF_Param_CHECKBOX, PF_Param_LAYER, PF_Param_PATH}) {
    const ParamTrack t = Track({{0, "1"}, {10, "3"}});
    // No blending here: the earlier key holds right up to the next key's frame.
    EXPECT_EQ(TrackValueAt(t, type, 9.9), "1");
    EXPECT_EQ(TrackValueAt(t, type, 10), "3");
  }
  EXPECT_EQ(TrackValueAt(Track({{0, "a.png"}, {5, "b.png"}}), PF_Param_LAYER, 7), "b.png");
}

TEST(Keyframes, OneKeyAndKeysThatAreNoNumbers) {
  EXPECT_EQ(TrackValueAt(Track({{0, "7"}}), PF_Param_FLOAT_SLIDER, 100), "7");
  // The earlier key's text goes on unchanged, for the value parser to name.
  EXPECT_EQ(TrackValueAt(Track({{0, "abc"}, {10, "5"}}), PF_Param_FLOAT_SLIDER, 5), "abc");
  // The later key has one coordinate where a point needs two, so nothing is interpolated.
  EXPECT_EQ(TrackValueAt(Track({{0, "1,1"}, {10, "5"}}), PF_Param_POINT, 5), "1,1");
  EXPECT_THROW(TrackValueAt(Track({}), PF_Param_FLOAT_SLIDER, 0), std::invalid_argument);
}

}  // namespace
}  // namespace core
