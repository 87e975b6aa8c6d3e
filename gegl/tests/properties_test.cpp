// What GEGL is told of an effect's parameters, the value text a property's
// value becomes, and the pixel layouts between babl's buffers and worlds.
#include "gegl/properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gegl/pixel_layout.h"
#include "plugin_api/support/fixed_point.h"
#include "tests/support/param_info.h"

namespace {

using fxtest::RegisteredParam;
using gegl::Property;
using gegl::PropertyKind;

// The input layer, a slider (0..1000, valid -100000..100000, default 50), a
// point at 25%,75%, the map layer, a group holding a popup on its second
// choice and a checkbox, then a path.
std::vector<render_host::ParamInfo> Registered() {
  std::vector<render_host::ParamInfo> params;
  params.push_back(RegisteredParam(0, "", PF_Param_LAYER));
  render_host::ParamInfo amount = RegisteredParam(1, "Displacement Amount", PF_Param_FLOAT_SLIDER);
  amount.def.u.floatSlider = {50.0, -100000.f, 100000.f, 0.f, 1000.f, 50.f, 2, 0, 0.f};
  params.push_back(amount);
  render_host::ParamInfo offset = RegisteredParam(2, "Offset", PF_Param_POINT);
  offset.def.u.point.x_dephault = plugin_api::FixedFromPixels(25.0);
  offset.def.u.point.y_dephault = plugin_api::FixedFromPixels(75.0);
  params.push_back(offset);
  params.push_back(RegisteredParam(3, "Map Layer", PF_Param_LAYER));
  params.push_back(RegisteredParam(4, "Enhancing", PF_Param_GROUP_START));
  render_host::ParamInfo smooth = RegisteredParam(5, "Smooth Map Layer", PF_Param_POPUP);
  smooth.def.u.popup.value = 2;
  smooth.choices = {"None", "3x3", "Mirrored Tile"};
  params.push_back(smooth);
  render_host::ParamInfo check = RegisteredParam(6, "Antialiasing", PF_Param_CHECKBOX);
  check.def.u.checkbox.value = 1;
  params.push_back(check);
  params.push_back(RegisteredParam(7, "", PF_Param_GROUP_END));
  params.push_back(RegisteredParam(8, "Path", PF_Param_PATH));
  return params;
}

TEST(GeglProperties, OnePerParameterTwoPerPointNoneForLayersOrGroups) {
  const std::vector<Property> p = gegl::PropertiesOf(Registered());
  ASSERT_EQ(p.size(), 6u);
  const struct {
    const char* name;
    PropertyKind kind;
    const char* group;
  } expected[] = {
      {"displacement-amount", PropertyKind::kFloat, ""},
      {"offset-x", PropertyKind::kPointX, ""},
      {"offset-y", PropertyKind::kPointY, ""},
      {"smooth-map-layer", PropertyKind::kPopup, "Enhancing"},
      {"antialiasing", PropertyKind::kCheckbox, "Enhancing"},
      {"path", PropertyKind::kPath, ""},
  };
  for (size_t i = 0; i < p.size(); ++i) {
    EXPECT_EQ(p[i].name, expected[i].name) << i;
    EXPECT_EQ(p[i].kind, expected[i].kind) << i;
    EXPECT_EQ(p[i].group, expected[i].group) << i;
  }
  // The valid range limits the value; the slider's is the UI's.
  EXPECT_EQ(p[0].minimum, -100000.0);
  EXPECT_EQ(p[0].maximum, 100000.0);
  EXPECT_EQ(p[0].uiMinimum, 0.0);
  EXPECT_EQ(p[0].uiMaximum, 1000.0);
  EXPECT_EQ(p[0].defaultNumber, 50.0);
  EXPECT_EQ(p[1].defaultNumber, gegl::kPointDefault);
  EXPECT_EQ(p[3].defaultChoice, 1);
  EXPECT_EQ(p[3].choiceNicks, (std::vector<std::string>{"none", "3x3", "mirrored-tile"}));
  EXPECT_EQ(p[4].defaultNumber, 1.0);
}

TEST(GeglProperties, NamesAreValidPropertyNames) {
  EXPECT_EQ(gegl::PropertyName("Smooth Map Layer"), "smooth-map-layer");
  EXPECT_EQ(gegl::PropertyName("  Map  (Time) Scale "), "map-time-scale");
  EXPECT_EQ(gegl::PropertyName("3D Depth"), "p-3d-depth");
}

TEST(GeglProperties, ValueTextIsWhatTheToolTakes) {
  const std::vector<Property> p = gegl::PropertiesOf(Registered());
  EXPECT_EQ(gegl::NumberValueText(p[0], 0.1), "0.1");
  EXPECT_EQ(gegl::NumberValueText(p[3], 2), "3");  // enums count from 0, popups from 1
  EXPECT_EQ(gegl::NumberValueText(p[4], 0), "off");
  EXPECT_THROW(gegl::NumberValueText(p[0], std::nan("")), std::invalid_argument);
  // A point at its default on both axes is the registered percentage, left
  // to the host; on one axis, that axis's percentage of the layer.
  const double d = gegl::kPointDefault;
  EXPECT_EQ(gegl::PointValueText(p[1], d, d, 640, 360), "25%,75%");
  EXPECT_EQ(gegl::PointValueText(p[1], 100, d, 640, 360), "100,270");
  EXPECT_EQ(gegl::PointValueText(p[1], d, 7.5, 640, 360), "160,7.5");
  EXPECT_EQ(gegl::PointValueText(p[1], 0, 0, 640, 360), "0,0");
}

// One pixel of each layout into each world depth: grey is copied to all
// three colours, no alpha is full, depths convert as image files do.
TEST(GeglPixelLayout, EachLayoutIntoEachDepth) {
  const uint8_t grey8[] = {254};
  const uint8_t greyAlpha8[] = {10, 128};
  const uint16_t rgb16[] = {65535, 0, 32768};
  const uint16_t rgba16[] = {1, 2, 65534, 257};
  const struct {
    const void* pixels;
    gegl::PixelLayout layout;
    PF_Pixel in8;
    PF_Pixel16 in16;
  } cases[] = {
      {grey8, {render_host::Depth::k8, 1}, {255, 254, 254, 254}, {32768, 32639, 32639, 32639}},
      {greyAlpha8, {render_host::Depth::k8, 2}, {128, 10, 10, 10}, {16448, 1285, 1285, 1285}},
      {rgb16, {render_host::Depth::k16, 3}, {255, 255, 0, 128}, {32768, 32768, 0, 16384}},
      {rgba16, {render_host::Depth::k16, 4}, {1, 0, 0, 255}, {129, 1, 1, 32767}},
  };
  for (const auto& c : cases) {
    render_host::World w8(1, 1, render_host::Depth::k8), w16(1, 1, render_host::Depth::k16);
    gegl::PixelRowsToWorld(c.pixels, c.layout, w8, 0, 1);
    gegl::PixelRowsToWorld(c.pixels, c.layout, w16, 0, 1);
    const PF_Pixel& p8 = w8.At8(0, 0);
    const PF_Pixel16& p16 = w16.At16(0, 0);
    EXPECT_EQ((std::vector<int>{p8.alpha, p8.red, p8.green, p8.blue}),
              (std::vector<int>{c.in8.alpha, c.in8.red, c.in8.green, c.in8.blue}))
        << c.layout.channels;
    EXPECT_EQ((std::vector<int>{p16.alpha, p16.red, p16.green, p16.blue}),
              (std::vector<int>{c.in16.alpha, c.in16.red, c.in16.green, c.in16.blue}))
        << c.layout.channels;
  }
}

// Every 16-bit world value leaves as R'G'B'A u16 and comes back unchanged,
// in its channel.
TEST(GeglPixelLayout, SixteenBitWorldsSurviveTheRoundTrip) {
  // 32769 levels in rows of 257.
  constexpr int kWidth = 257, kHeight = 128;
  render_host::World world(kWidth, kHeight, render_host::Depth::k16);
  for (int i = 0; i < kWidth * kHeight; ++i) {
    const auto v = static_cast<uint16_t>(std::min(i, 32768));
    world.At16(i % kWidth, i / kWidth) = {static_cast<uint16_t>(32768 - v), v, 0, v};
  }
  std::vector<uint16_t> pixels(static_cast<size_t>(kWidth * kHeight) * 4);
  gegl::WorldRowsToPixels(world, pixels.data(), 0, kHeight);
  EXPECT_EQ(pixels[3], 65535);  // alpha last
  EXPECT_EQ(pixels[0], 0);
  render_host::World back(kWidth, kHeight, render_host::Depth::k16);
  gegl::PixelRowsToWorld(pixels.data(), {render_host::Depth::k16, 4}, back, 0, kHeight);
  EXPECT_TRUE(back == world);
}

}  // namespace
