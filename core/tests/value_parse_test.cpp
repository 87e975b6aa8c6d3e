// Parameter values from text, applied to the fixture effect (a float
// slider "Offset" valid from -1000 to 1000, layer "Layer", angle "Angle",
// point "Point", popup "Mode" of "Sample|Copy|Copy HQ", checkbox
// "Use Input", path "Path"), and finding parameters by name.
#include "core/value_parse.h"

#include <gtest/gtest.h>

#include "render_host/host_error.h"
#include "render_host/module.h"

namespace core {
namespace {

// Sends text through FindParam and ApplyParamValue into an effect loaded from a module, then
// checks the value out as the plug-in would, so that parsing and the host's conversion are tested
// together. Refusals are caught by ErrorOf and compared by kind and, for most, word for word. The
// enumerators are parameter indices: they start at 1 because index 0 is the input layer, and
// kGroup holds a place although it takes no value, which makes kUseInput 7.
enum { kOffset = 1, kLayer, kAngle, kPoint, kMode, kGroup, kUseInput, kPath };

// GoogleTest builds a new object for each test, so values, masks, warnings and loaded names do not
// carry over from one test to another.
class Values : public testing::Test {
 protected:
  std::unique_ptr<render_host::EffectInstance> fx = std::make_unique<render_host::EffectInstance>(
      render_host::Module::Load(std::string(FX_TEST_MODULE_DIR) + "/fx_fixture.so"));
  std::vector<std::string> warnings;
  std::vector<std::string> loaded;
  // Reads no file: it notes the name asked for and returns a 3 x 2 world. The width 3 differs from
  // the input's 8, which lets a test tell a loaded layer from self.
  LayerLoader loader = [this](const std::string& file) {
    loaded.push_back(file);
    return std::make_shared<const render_host::World>(3, 2, render_host::Depth::k8);
  };

  void SetUp() override {
    // The size matters to the tests: point percentages are taken of 8 x 4, and a layer set to self
    // must show width 8.
    fx->SetInput(std::make_shared<const render_host::World>(8, 4, render_host::Depth::k8));
  }

  // FindParam runs while the arguments are evaluated, so an unknown name throws before the text is
  // looked at.
  void Apply(const char* name, std::string_view text) {
    ApplyParamValue(*fx, FindParam(*fx, name), text, loader, &warnings);
  }

  // The value as the plug-in is handed it.
  PF_ParamDef Checkout(int32_t index) {
    // EXPECT is used because ASSERT cannot return from a function with a result. The definition is
    // returned after its check-in, so callers compare its pointers with null but do not follow
    // them.
    EXPECT_EQ(fx->Command(2, nullptr), PF_Err_NONE);
    PF_ParamDef def{};
    PF_ProgPtr ref = fx->inData().effect_ref;
    EXPECT_EQ(fx->inData().inter.checkout_param(ref, index, 0, 1, 24, &def), PF_Err_NONE);
    EXPECT_EQ(fx->inData().inter.checkin_param(ref, &def), PF_Err_NONE);
    return def;
  }

  // The error's kind and message.
  std::pair<render_host::HostErrc, std::string> ErrorOf(const char* name, std::string_view text) {
    try {
      Apply(name, text);
    } catch (const render_host::HostError& e) {
      return {e.errc(), e.what()};
    }
    // Reached when nothing was thrown. The kind differs from kBadValue, so a test expecting a
    // refusal fails instead of passing by accident.
    return {render_host::HostErrc::kPluginError, "no error"};
  }
};

TEST_F(Values, EachType) {
  Apply("Offset", "-2.25");
  // -2.25 is exact in binary, so comparing doubles for equality is sound here.
  EXPECT_EQ(Checkout(kOffset).u.floatSlider.value, -2.25);
  Apply("Offset", " +1e2 ");
  EXPECT_EQ(Checkout(kOffset).u.floatSlider.value, 100.0);
  EXPECT_TRUE(warnings.empty());

  Apply("Angle", "45.5");
  // Angles are 16.16 fixed point: 45 whole degrees times 65536, plus 32768 for the half.
  EXPECT_EQ(Checkout(kAngle).u.angle.value, 45 * 65536 + 32768);
  Apply("Angle", "-720");
  // Two full turns backwards stay -720 and are not wrapped into one turn.
  EXPECT_EQ(Checkout(kAngle).u.angle.value, -720 * 65536);

  // Rounded to the nearest 1/65536, not truncated.
  Apply("Angle", "0.00001");
  // 0.00001 * 65536 is 0.65536, which rounds to 1; truncation would give 0.
  EXPECT_EQ(Checkout(kAngle).u.angle.value, 1);
  Apply("Angle", "-0.00001");
  EXPECT_EQ(Checkout(kAngle).u.angle.value, -1);
  Apply("Point", "0.00001,-0.00001");
  EXPECT_EQ(Checkout(kPoint).u.point.x_value, 1);
  EXPECT_EQ(Checkout(kPoint).u.point.y_value, -1);

  Apply("Point", "6,2.5");
  EXPECT_EQ(Checkout(kPoint).u.point.x_value, 6 * 65536);
  EXPECT_EQ(Checkout(kPoint).u.point.y_value, 2 * 65536 + 32768);
  Apply("Point", " -1 , 3 ");
  // Blanks around each coordinate are dropped, and a point outside the layer is accepted.
  EXPECT_EQ(Checkout(kPoint).u.point.x_value, -65536);
  // Percentages of the 8 x 4 input, worked out as a default percentage is.
  Apply("Point", "50%,25%");
  // 50% of the width 8 is 4 and 25% of the height 4 is 1.
  EXPECT_EQ(Checkout(kPoint).u.point.x_value, 4 * 65536);
  EXPECT_EQ(Checkout(kPoint).u.point.y_value, 1 * 65536);
  Apply("Point", " 12.5% , -100% ");
  // 12.5% of 8 is 1 and -100% of 4 is -4: percentages are not limited to 0 to 100.
  EXPECT_EQ(Checkout(kPoint).u.point.x_value, 65536);
  EXPECT_EQ(Checkout(kPoint).u.point.y_value, -4 * 65536);

  // Choices count from 1. The text copy matches Copy when case is ignored, and is not taken as the
  // start of Copy HQ.
  for (auto [text, value] :
       {std::pair{"Copy HQ", 3}, {"copy", 2}, {"1", 1}, {"COPY HQ", 3}, {"2", 2}}) {
    Apply("Mode", text);
    EXPECT_EQ(Checkout(kMode).u.popup.value, value) << text;
  }

  for (auto [text, value] :
       {std::pair{"on", 1}, {"off", 0}, {"TRUE", 1}, {"false", 0}, {"1", 1}, {"0", 0}}) {
    Apply("Use Input", text);
    EXPECT_EQ(Checkout(kUseInput).u.checkbox.value, value) << text;
  }

  // The loader runs only for a file name; none and self are handled without it, whatever their
  // case.
  Apply("Layer", "map.png");
  EXPECT_EQ(loaded, std::vector<std::string>{"map.png"});
  EXPECT_EQ(Checkout(kLayer).u.layer.width, 3);
  Apply("Layer", "None");
  EXPECT_EQ(Checkout(kLayer).u.layer.data, nullptr);
  Apply("Layer", "self");
  EXPECT_EQ(Checkout(kLayer).u.layer.width, 8);

  // Masks have to be added before Path is applied, because the number is checked against the masks
  // present at that moment. With two masks, 2 is the last valid number.
  fx->AddMask(render_host::Mask::Static(render_host::MaskShape{
      {render_host::MaskVertex{}, render_host::MaskVertex{{1, 1}, {}, {}}}, false}));
  fx->AddMask(render_host::Mask::Static(render_host::MaskShape{
      {render_host::MaskVertex{}, render_host::MaskVertex{{2, 1}, {}, {}}}, false}));
  Apply("Path", "2");
  EXPECT_EQ(Checkout(kPath).u.path.path_id, 2u);
  Apply("Path", "none");
  // No mask is stored as path id 0, which is why mask numbers start at 1.
  EXPECT_EQ(Checkout(kPath).u.path.path_id, 0u);
}

TEST_F(Values, ClampingWarns) {
  Apply("Offset", "200000");
  EXPECT_EQ(Checkout(kOffset).u.floatSlider.value, 1000.0);
  // The warning quotes the number as typed and the limit as stored.
  EXPECT_EQ(warnings, std::vector<std::string>{"Offset: 200000 clamped to 1000"});
  ApplyParamValue(*fx, FindParam(*fx, "Offset"), "-5000", loader, nullptr);  // no list: no warning
  // The value is still clamped when there is nowhere to put a warning.
  EXPECT_EQ(Checkout(kOffset).u.floatSlider.value, -1000.0);
}

// The message is the whole expected text, including the parameter's name in front.
struct BadCase {
  const char* name;
  const char* text;
  const char* message;
};

// Each case runs as its own test with its own effect. No masks have been added to it, which the
// case of Path given 1 depends on.
class BadValues : public Values, public testing::WithParamInterface<BadCase> {};

TEST_P(BadValues, NameTheParameterAndTheText) {
  const auto [errc, message] = ErrorOf(GetParam().name, GetParam().text);
  EXPECT_EQ(errc, render_host::HostErrc::kBadValue);
  EXPECT_EQ(message, GetParam().message);
}

// Several cases mark an edge. 1e999 is well formed but beyond the largest double, about 1.8e308.
// 50%,3 mixes percentages with pixels, which neither point parser accepts. 1,2,3 splits at the
// first comma and leaves 2,3, which is no number. Mode 0 and 4 lie just outside 1 to 3.
INSTANTIATE_TEST_SUITE_P(
    Errors, BadValues,
    testing::Values(
        BadCase{"Offset", "abc", "parameter 'Offset': 'abc' is not a number"},
        BadCase{"Offset", "12px", "parameter 'Offset': '12px' is not a number"},
        BadCase{"Offset", "", "parameter 'Offset': '' is not a number"},
        BadCase{"Offset", "0x10", "parameter 'Offset': '0x10' is not a number"},
        BadCase{"Offset", "NaN", "parameter 'Offset': 'NaN' is not a number (NaN is not allowed)"},
        BadCase{"Offset", "-inf", "parameter 'Offset': '-inf' is not a finite number"},
        BadCase{"Offset", "infinity", "parameter 'Offset': 'infinity' is not a finite number"},
        BadCase{"Offset", "1e999", "parameter 'Offset': '1e999' is out of range"},
        BadCase{"Angle", "ten", "parameter 'Angle': 'ten' is not a number (an angle in degrees)"},
        BadCase{"Point", "3",
                "parameter 'Point': '3' is not a point: expected X,Y in pixels, e.g. 120,80, or "
                "percentages of the layer, e.g. 50%,50%"},
        BadCase{"Point", "3,nan",
                "parameter 'Point': '3,nan' is not a point: expected X,Y in pixels, e.g. 120,80, "
                "or percentages of the layer, e.g. 50%,50%"},
        BadCase{"Point", "50%,3",
                "parameter 'Point': '50%,3' is not a point: expected X,Y in pixels, e.g. 120,80, "
                "or percentages of the layer, e.g. 50%,50%"},
        BadCase{"Point", "1,2,3",
                "parameter 'Point': '1,2,3' is not a point: expected X,Y in pixels, e.g. 120,80, "
                "or percentages of the layer, e.g. 50%,50%"},
        BadCase{"Mode", "Paste",
                "parameter 'Mode': 'Paste' is not a choice; the choices are 'Sample', 'Copy', "
                "'Copy HQ' (or their numbers 1 to 3)"},
        BadCase{"Mode", "4",
                "parameter 'Mode': '4' is not a choice; the choices are 'Sample', 'Copy', "
                "'Copy HQ' (or their numbers 1 to 3)"},
        BadCase{"Mode", "0",
                "parameter 'Mode': '0' is not a choice; the choices are 'Sample', 'Copy', "
                "'Copy HQ' (or their numbers 1 to 3)"},
        BadCase{"Use Input", "yes",
                "parameter 'Use Input': 'yes' is not a checkbox value: use on, off, true, false, 1 "
                "or 0"},
        BadCase{"Layer", " ",
                "parameter 'Layer': ' ' is not a layer: give an image file, self or none"},
        BadCase{"Path", "1", "parameter 'Path': '1' is no mask: no masks were given (use --mask)"},
        BadCase{"Path", "first",
                "parameter 'Path': 'first' is not a mask: give a mask number (from 1) or none"},
        BadCase{"Path", "-1",
                "parameter 'Path': '-1' is not a mask: give a mask number (from 1) or none"}));

TEST_F(Values, FixedPointThatDoesNotFitIsRefusedByTheHost) {
  // 40000 * 65536 is 2621440000, more than a signed 32-bit value holds. The text parses as a
  // number, so the refusal comes from the host, and only its kind is checked.
  EXPECT_EQ(ErrorOf("Angle", "40000").first, render_host::HostErrc::kBadValue);
  // One coordinate that does not fit is enough to refuse the point.
  EXPECT_EQ(ErrorOf("Point", "1e6,0").first, render_host::HostErrc::kBadValue);
}

TEST_F(Values, AMaskNumberBeyondTheMasks) {
  // With a single mask, 2 is the first number past the end, and the message gives the range as 1
  // to 1.
  fx->AddMask(
      render_host::Mask::Static(render_host::MaskShape{{render_host::MaskVertex{}}, false}));
  EXPECT_EQ(ErrorOf("Path", "2").second,
            "parameter 'Path': '2' is no mask: the masks are numbered 1 to 1");
}

TEST_F(Values, UnknownNamesSuggestTheNearest) {
  struct Case {
    const char* name;
    const char* nearest;
  };
  // The name use input is at distance 0 from Use Input but still refused: lookup minds case, only
  // the suggestion ignores it. Moed is two edits from Mode, since a swap is not one step.
  for (const Case& c : {Case{"Ofset", "Offset"}, Case{"use input", "Use Input"},
                        Case{"Moed", "Mode"}, Case{"Pint", "Point"}}) {
    try {
      FindParam(*fx, c.name);
      // Unlike FAIL, this does not leave the test, so the remaining names are still tried.
      ADD_FAILURE() << c.name;
    } catch (const render_host::HostError& e) {
      EXPECT_EQ(e.errc(), render_host::HostErrc::kUnknownParameter);
      EXPECT_EQ(std::string(e.what()),
                std::string("no parameter '") + c.name + "'; did you mean '" + c.nearest +
                    "'? The parameters are 'Offset', 'Layer', 'Angle', 'Point', 'Mode', "
                    "'Use Input', 'Path'");
    }
  }
  // Index 7 is reached only if the group marker before it keeps its own index.
  EXPECT_EQ(FindParam(*fx, "Use Input").index, kUseInput);
  // Group markers take no value.
  EXPECT_THROW(FindParam(*fx, "Extras"), render_host::HostError);
}

TEST(ValueText, EditDistance) {
  // Three edits: k to s, e to i, and a g added at the end.
  EXPECT_EQ(EditDistanceIgnoringCase("kitten", "sitting"), 3u);
  EXPECT_EQ(EditDistanceIgnoringCase("ANGLE", "angle"), 0u);
  // From an empty text each letter of the other is one insertion.
  EXPECT_EQ(EditDistanceIgnoringCase("", "abc"), 3u);
}

}  // namespace
}  // namespace core
