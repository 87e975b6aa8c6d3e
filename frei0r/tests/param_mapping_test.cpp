// frei0r values as the tool's value text: where 0..1 falls on each kind of
// parameter, the defaults exactly, and what is refused.
#include "frei0r/param_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "frei0r/frei0r_api.h"
#include "tests/support/param_info.h"

namespace {

using frei0r::BridgeParam;
using frei0r::BridgeParams;
using fxtest::RegisteredParam;

// An effect's registration as the render host lists it: the input layer, a
// slider like "Displacement Amount" (slider 0..1000, valid -100000..100000,
// default 50), an angle of 30 degrees, a three-choice popup on its second
// choice, a group, a checkbox, a layer and a path.
std::vector<render_host::ParamInfo> Registered() {
  std::vector<render_host::ParamInfo> params;
  params.push_back(RegisteredParam(0, "", PF_Param_LAYER));
  render_host::ParamInfo amount = RegisteredParam(1, "Amount", PF_Param_FLOAT_SLIDER);
  amount.def.u.floatSlider = {50.0, -100000.f, 100000.f, 0.f, 1000.f, 50.f, 0, 0, 0.f};
  params.push_back(amount);
  render_host::ParamInfo angle = RegisteredParam(2, "Angle", PF_Param_ANGLE);
  angle.def.u.angle = {30 * 65536, 30 * 65536};
  params.push_back(angle);
  render_host::ParamInfo popup = RegisteredParam(3, "Placement", PF_Param_POPUP);
  popup.def.u.popup = {2, 3, 2, nullptr};
  popup.choices = {"Stretch", "Tile", "Center"};
  params.push_back(popup);
  params.push_back(RegisteredParam(4, "Group", PF_Param_GROUP_START));
  params.push_back(RegisteredParam(5, "Smooth", PF_Param_CHECKBOX));
  render_host::ParamInfo layer = RegisteredParam(6, "Map Layer", PF_Param_LAYER);
  layer.def.u.layer.dephault = PF_LayerDefault_MYSELF;
  params.push_back(layer);
  params.push_back(RegisteredParam(7, "", PF_Param_GROUP_END));
  params.push_back(RegisteredParam(8, "Path", PF_Param_PATH));
  return params;
}

TEST(Frei0rParams, ListTheValuesInOrderWithTheirFrei0rTypesAndDefaults) {
  const std::vector<BridgeParam> p = BridgeParams(Registered(), "");
  ASSERT_EQ(p.size(), 6u);
  const int types[] = {F0R_PARAM_DOUBLE, F0R_PARAM_DOUBLE, F0R_PARAM_DOUBLE,
                       F0R_PARAM_BOOL,   F0R_PARAM_STRING, F0R_PARAM_STRING};
  for (size_t i = 0; i < p.size(); ++i) EXPECT_EQ(p[i].frei0rType, types[i]) << p[i].info.name;
  EXPECT_EQ(p[0].defaultNumber, 0.05);
  EXPECT_DOUBLE_EQ(p[1].defaultNumber, 30.0 / 360.0);
  EXPECT_EQ(p[2].defaultNumber, 0.5);
  EXPECT_EQ(p[4].defaultText, "self");
  EXPECT_EQ(p[5].defaultText, "");
  // A mixer's map layer is its second input, not a parameter.
  const std::vector<BridgeParam> mixer = BridgeParams(Registered(), "Map Layer");
  ASSERT_EQ(mixer.size(), 5u);
  EXPECT_EQ(mixer[4].info.name, "Path");
}

struct NumberCase {
  size_t param;  // in BridgeParams order
  double value;
  const char* text;
};

class Frei0rNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(Frei0rNumbers, BecomeTheToolsValueText) {
  const NumberCase& c = GetParam();
  const std::vector<BridgeParam> p = BridgeParams(Registered(), "");
  EXPECT_EQ(frei0r::NumberValueText(p[c.param], c.value), c.text);
}

const NumberCase kNumbers[] = {
    {0, 0.2, "200"},       // the slider's range, linearly
    {0, 0.05, "50"},       // the default's own value, not 0.05 * 1000 again
    {0, -0.1, "-100"},     // beyond 0..1 the line continues ...
    {0, 250.0, "250000"},  // ... and the host clamps it to the valid range
    {1, 0.25, "90"},       // one turn per 1.0
    {1, -0.5, "-180"},    {1, 30.0 / 360.0, "30"},  // the default exactly
    {2, 0.0, "1"},                                  // choice k of 3 at (k-1)/2, the nearest wins
    {2, 0.24, "1"},       {2, 0.26, "2"},          {2, 0.76, "3"}, {2, -4.0, "1"},
    {2, 9.0, "3"},        {3, 0.49, "off"},        {3, 0.5, "on"},
};

INSTANTIATE_TEST_SUITE_P(Frei0r, Frei0rNumbers, ::testing::ValuesIn(kNumbers));

TEST(Frei0rParams, PointsAreFractionsOfTheFrameAndNonFiniteValuesAreRefused) {
  BridgeParam point;
  point.info = RegisteredParam(1, "Offset", PF_Param_POINT);
  point.kind = frei0r::ParamKind::kPoint;
  EXPECT_EQ(frei0r::PointValueText(point, 0.25, 0.75, 640, 360), "160,270");
  EXPECT_EQ(frei0r::PointValueText(point, -0.5, 1.5, 640, 360), "-320,540");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(frei0r::PointValueText(point, nan, 0.5, 640, 360), std::invalid_argument);
  const std::vector<BridgeParam> p = BridgeParams(Registered(), "");
  EXPECT_THROW(frei0r::NumberValueText(p[0], nan), std::invalid_argument);
  EXPECT_THROW(frei0r::NumberValueText(p[2], std::numeric_limits<double>::infinity()),
               std::invalid_argument);
  // Finite, but beyond the range of numbers once on the slider's line: the
  // valid limit on its side, and a note with the value given.
  for (const double huge : {1e308, -1e308}) {
    std::string clamped;
    const std::string text = frei0r::NumberValueText(p[0], huge, &clamped);
    EXPECT_EQ(text, huge > 0 ? "100000" : "-100000");
    EXPECT_NE(clamped.find(huge > 0 ? ": 1e+308 is beyond" : ": -1e+308 is beyond"),
              std::string::npos)
        << clamped;
  }
}

}  // namespace
