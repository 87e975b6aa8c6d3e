// The parameter list as registered, the setters, and the values handed in.
#include <gtest/gtest.h>

#include <cmath>

#include "test_support.h"

namespace render_host::test {
namespace {

// Slots follow registration order and start at 1, because slot 0 is the input layer. They are one
// more than the position in params(): kMode is 5 and its entry is p[4].
enum { kOffset = 1, kLayer, kAngle, kPoint, kMode, kGroup, kUseInput, kPath };

// GoogleTest builds a new object for each test, so settings, masks and check-out counts left by
// one test do not reach the next.
class Params : public ::testing::Test {
 protected:
  std::unique_ptr<EffectInstance> fx = Fixture();

  // Parameter `index` as checkout_param hands it in after a command has
  // brought the instance's current settings in.
  PF_ParamDef Checkout(int32_t index) {
    EXPECT_EQ(fx->Command(2, nullptr), PF_Err_NONE);
    PF_ParamDef def{};
    EXPECT_EQ(fx->inData().inter.checkout_param(fx->inData().effect_ref, index, 0, 1, 24, &def),
              PF_Err_NONE);
    // The check-in comes before the return. Callers may read plain values from the copy, but the
    // pixels of a converted layer have to be read before this point.
    EXPECT_EQ(fx->inData().inter.checkin_param(fx->inData().effect_ref, &def), PF_Err_NONE);
    return def;
  }
};

TEST_F(Params, ListedAsRegistered) {
  const auto& p = fx->params();
  // An assertion, since the indexing below would run past the end of a shorter list.
  ASSERT_EQ(p.size(), 9u);
  EXPECT_EQ(p[0].name, "Offset");
  EXPECT_EQ(p[0].index, 1);
  EXPECT_EQ(p[0].type, PF_Param_FLOAT_SLIDER);
  // ValuesHandedIn relies on this limit when it sets 2500 and expects 1000 to be stored.
  EXPECT_EQ(p[0].def.u.floatSlider.valid_max, 1000.0f);
  EXPECT_EQ(p[4].choices, (std::vector<std::string>{"Sample", "Copy", "Copy HQ"}));
  EXPECT_EQ(p[4].def.u.popup.names, nullptr);  // the plug-in's pointers are not kept
  EXPECT_EQ(p[5].flags, PF_ParamFlag_START_COLLAPSED);
  EXPECT_EQ(p[7].type, PF_Param_PATH);
  EXPECT_EQ(p[8].type, PF_Param_GROUP_END);
  // The nine listed entries plus the input layer in slot 0.
  EXPECT_EQ(fx->inData().num_params, 10);
  EXPECT_STREQ(ParamTypeName(PF_Param_POINT), "point");
}

TEST_F(Params, SettersRejectWithClearMessages) {
  try {
    fx->SetFloat("Ofset", 1.0);
    // Reached only if the misspelt name is accepted without an exception.
    ADD_FAILURE();
  } catch (const HostError& e) {
    EXPECT_EQ(e.errc(), HostErrc::kUnknownParameter);
    EXPECT_NE(std::string(e.what()).find("'Ofset'"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("'Offset', 'Layer'"), std::string::npos) << e.what();
  }
  // Gives the code of a HostError thrown by the call. An exception of another type leaves the
  // lambda and fails the test.
  auto errc = [&](auto&& f) {
    try {
      f();
    } catch (const HostError& e) {
      return e.errc();
    }
    return HostErrc::kPluginError;  // stands for "no error"
  };
  EXPECT_EQ(errc([&] { fx->SetAngle("Offset", 1); }), HostErrc::kWrongParameterType);
  // NaN compares false with both limits, so a clamp made of comparisons alone would let it
  // through. It is refused, while a finite excess is clamped.
  EXPECT_EQ(errc([&] { fx->SetFloat("Offset", NAN); }), HostErrc::kBadValue);
  // Angles are handed in as 16.16 fixed point, and 1000000 * 65536 is about 6.6e10, far beyond 32
  // bits.
  EXPECT_EQ(errc([&] { fx->SetAngle("Angle", 1e6); }), HostErrc::kBadValue);
  // Popup values count from 1, so three choices make 1 to 3 valid, and both 4 and 0 lie just
  // outside.
  EXPECT_EQ(errc([&] { fx->SetPopup("Mode", 4); }), HostErrc::kBadValue);
  EXPECT_EQ(errc([&] { fx->SetPopup("Mode", 0); }), HostErrc::kBadValue);
  EXPECT_EQ(errc([&] { fx->SetPopup("Mode", "Paste"); }), HostErrc::kBadValue);
  EXPECT_EQ(errc([&] { fx->SetPoint("Point", INFINITY, 0); }), HostErrc::kBadValue);
  EXPECT_EQ(errc([&] { fx->SetPath("Path", 1); }), HostErrc::kBadValue);  // no mask yet
  EXPECT_EQ(errc([&] { fx->SetLayer("Layer", nullptr); }), HostErrc::kBadWorld);
  EXPECT_EQ(errc([&] { fx->SetTime(1LL << 40, 24, 1); }), HostErrc::kBadValue);
  // The frame is multiplied by the step (3 * 1001 gives 3003 in FieldsAsTheHostFixesThem). Here
  // the product does not even fit in 64 bits, so the range has to be judged without forming it in
  // int64_t.
  EXPECT_EQ(errc([&] { fx->SetTime(INT64_MAX, 24, 1000); }), HostErrc::kBadValue);  // no overflow
  EXPECT_EQ(errc([&] { fx->SetDownsample({2, 1}, {1, 1}); }), HostErrc::kBadValue);
  EXPECT_EQ(errc([&] { fx->SetThreads(-1); }), HostErrc::kBadValue);
}

TEST_F(Params, ValuesHandedIn) {
  fx->SetInput(World8(7, 5, Pattern8));
  // A finite value out of range is no error for a slider: it is stored at the limit, and the
  // result reports both the clamping and the stored value.
  const SetResult r = fx->SetFloat("Offset", 2500.0);
  EXPECT_TRUE(r.clamped);
  EXPECT_EQ(r.stored, 1000.0);
  EXPECT_EQ(Checkout(kOffset).u.floatSlider.value, 1000.0);
  EXPECT_FALSE(fx->SetFloat("Offset", -2.25).clamped);
  EXPECT_EQ(Checkout(kOffset).u.floatSlider.value, -2.25);

  fx->SetAngle("Angle", 45.5);
  // 45.5 degrees in 16.16 fixed point: the whole degrees times 65536, and 32768 for the half.
  EXPECT_EQ(Checkout(kAngle).u.angle.value, 45 * 65536 + 32768);
  fx->SetPopup("Mode", "Copy HQ");
  EXPECT_EQ(Checkout(kMode).u.popup.value, 3);
  // The listed definition has a null names pointer, yet the one checked out carries the choices
  // joined with '|'.
  EXPECT_STREQ(Checkout(kMode).u.popup.names, "Sample|Copy|Copy HQ");
  fx->SetCheckbox("Use Input", true);
  EXPECT_EQ(Checkout(kUseInput).u.checkbox.value, 1);
  EXPECT_EQ(Checkout(kPath).u.path.path_id, 0u);
  // The mask has to exist first, since SetPath refuses 1 while the instance has none. Until a path
  // is chosen the id is 0.
  fx->AddMask(Mask::Static(MaskShape{{MaskVertex{}, MaskVertex{{1, 1}, {}, {}}}, false}));
  fx->SetPath("Path", 1);
  EXPECT_EQ(Checkout(kPath).u.path.path_id, 1u);
  EXPECT_EQ(fx->accounting().outstanding().paramCheckouts, 0);
}

TEST_F(Params, PointsFollowTheRenderSize) {
  fx->SetInput(World8(7, 5, Pattern8));
  // Defaults 50% and 25% of a 7 x 5 layer: 3.5 and 1.25 pixels.
  PF_PointDef p = Checkout(kPoint).u.point;
  EXPECT_EQ(p.x_value, 229376);
  EXPECT_EQ(p.y_value, 81920);
  // At half resolution the layer is 4 x 3: 2 and 0.75 pixels.
  fx->SetDownsample({1, 2}, {1, 2});
  // The percentages apply to the rounded-up size: 50% of 4 is 2, whereas halving the full-size 3.5
  // would give 1.75.
  p = Checkout(kPoint).u.point;
  EXPECT_EQ(p.x_value, 2 * 65536);
  EXPECT_EQ(p.y_value, 49152);
  // A point set by the caller is in full-resolution pixels.
  fx->SetPoint("Point", 10.0, 6.5);
  // Both axes are halved: 10 becomes 5, and 6.5 becomes 3.25, whose fraction is 16384 of 65536.
  p = Checkout(kPoint).u.point;
  EXPECT_EQ(p.x_value, 5 * 65536);
  EXPECT_EQ(p.y_value, 3 * 65536 + 16384);
}

TEST_F(Params, LayersAtTheRenderDepthAndResolution) {
  auto input = World8(6, 4, Pattern8);
  fx->SetInput(input);
  PF_LayerDef self = Checkout(kLayer).u.layer;  // the default: the input itself
  // Equal pointers show that at full resolution the input's own pixels are handed in, not a copy.
  EXPECT_EQ(self.data, input->def()->data);
  EXPECT_EQ(Checkout(0).u.layer.data, input->def()->data);

  fx->SetLayerNone("Layer");
  EXPECT_EQ(Checkout(kLayer).u.layer.data, nullptr);

  auto deep = World16(6, 4, [](int x, int) {
    return PF_Pixel16{32768, uint16_t(x * 1000), 0, 16384};
  });
  fx->SetLayer("Layer", deep);
  // A converted layer lives until its check-in: read it before.
  ASSERT_EQ(fx->Command(2, nullptr), PF_Err_NONE);
  PF_ParamDef held{};
  PF_ProgPtr ref = fx->inData().effect_ref;
  ASSERT_EQ(fx->inData().inter.checkout_param(ref, kLayer, 0, 1, 24, &held), PF_Err_NONE);
  ASSERT_NE(held.u.layer.data, nullptr);
  // The bound world is 16-bit but the input is 8-bit, so the layer arrives converted to the
  // input's depth.
  EXPECT_EQ(held.u.layer.world_flags & PF_WorldFlag_DEEP, 0);
  const PF_Pixel* row = static_cast<const PF_Pixel*>(held.u.layer.data);
  // Red in column 3 is 3000: 781384 / 32768 truncates to 23. Blue 16384 gives exactly 128, the
  // half of 127.5 rounded up.
  EXPECT_EQ(row[3], (PF_Pixel{255, uint8_t((3000 * 255 + 16384) / 32768), 0, 128}));
  EXPECT_EQ(fx->inData().inter.checkin_param(ref, &held), PF_Err_NONE);

  fx->SetDownsample({1, 2}, {1, 2});
  // Only the size is read from here on, which stays valid in the copy after the check-in.
  PF_LayerDef reduced = Checkout(kLayer).u.layer;
  EXPECT_EQ(reduced.width, 3);
  EXPECT_EQ(reduced.height, 2);
  fx->SetLayerSelf("Layer");
  EXPECT_EQ(Checkout(kLayer).u.layer.width, 3);  // the input too is reduced
}

// A front-end that renders the same layer again at a reduced resolution
// (the preview, request after request) gets the reduced copy made once:
// kept through ResetValues while the same world is bound again, made anew
// for another world or another downsample.
TEST_F(Params, ReducedLayerIsMadeOncePerWorldAndDownsample) {
  fx->SetInput(World8(8, 6, Pattern8));
  auto a = World8(8, 6, Pattern8);
  auto b = World8(8, 6, [](int x, int y) { return PF_Pixel{255, uint8_t(9 * x), uint8_t(y), 7}; });
  fx->SetDownsample({1, 2}, {1, 2});
  fx->SetLayer("Layer", a);
  // Kept for its data pointer: meeting the same address again shows that the reduced copy was
  // reused.
  const PF_LayerDef first = Checkout(kLayer).u.layer;
  EXPECT_EQ(Checkout(kLayer).u.layer.data, first.data);
  fx->ResetValues();
  fx->SetLayer("Layer", a);
  EXPECT_EQ(Checkout(kLayer).u.layer.data, first.data);

  fx->SetLayer("Layer", b);
  const PF_LayerDef other = Checkout(kLayer).u.layer;
  // The expected pixels come straight from b. The reduced a has the same size, so only comparing
  // pixels can reveal a stale copy.
  const render_host::World want = b->Downsampled(1, 2, 1, 2);
  ASSERT_EQ(other.width, want.width());
  ASSERT_EQ(other.height, want.height());
  for (int y = 0; y < other.height; ++y) {
    // Rows start rowbytes apart, which need not equal the width times the pixel size, so the
    // offset is taken in bytes.
    const auto* row = reinterpret_cast<const PF_Pixel*>(static_cast<const char*>(other.data) +
                                                        static_cast<ptrdiff_t>(y) * other.rowbytes);
    for (int x = 0; x < other.width; ++x) EXPECT_EQ(row[x], want.At8(x, y)) << x << "," << y;
  }
  fx->SetDownsample({1, 3}, {1, 3});
  // 8 / 3 rounds up to 3, while the copy at half resolution was 4 wide.
  EXPECT_EQ(Checkout(kLayer).u.layer.width, 3);
}

TEST_F(Params, CheckoutErrors) {
  PF_ParamDef def{};
  PF_ProgPtr ref = fx->inData().effect_ref;
  // Slots 0 to 9 exist, so 10 is the first one past the end.
  EXPECT_EQ(fx->inData().inter.checkout_param(ref, 10, 0, 1, 24, &def), PF_Err_INVALID_INDEX);
  EXPECT_EQ(fx->inData().inter.checkout_param(ref, -1, 0, 1, 24, &def), PF_Err_INVALID_INDEX);
  EXPECT_NE(fx->inData().inter.checkin_param(ref, &def), PF_Err_NONE);  // never checked out
  EXPECT_NE(fx->inData().inter.add_param(ref, -1, &def), PF_Err_NONE);  // not in parameter setup
  // Refused calls must not be counted as open check-outs.
  EXPECT_EQ(fx->accounting().outstanding().paramCheckouts, 0);
}

TEST(InData, FieldsAsTheHostFixesThem) {
  auto fx = Fixture();
  fx->SetInput(World8(8, 6, Pattern8));
  fx->SetTime(3, 30000, 1001);
  fx->SetQuality(false);
  fx->SetPixelAspect({10, 11});
  World out;
  ASSERT_EQ(fx->Render(&out), PF_Err_NONE);
  // A reference, so the checks after the second Render read the updated fields through it.
  const PF_InData& in = fx->inData();
  EXPECT_EQ(in.current_time, 3003);
  EXPECT_EQ(in.time_step, 1001);
  EXPECT_EQ(in.time_scale, 30000u);
  EXPECT_EQ(in.quality, PF_Quality_LO);
  EXPECT_EQ(in.width, 8);
  EXPECT_EQ(in.height, 6);
  EXPECT_EQ(in.pixel_aspect_ratio.num, 10);
  EXPECT_EQ(in.pixel_aspect_ratio.den, 11u);
  EXPECT_EQ(in.downsample_x.num, 1);
  EXPECT_EQ(out.def()->extent_hint.right, 8);
  EXPECT_EQ(out.def()->extent_hint.bottom, 6);

  fx->SetQuality(true);
  fx->SetDownsample({1, 2}, {1, 3});
  ASSERT_EQ(fx->Render(&out), PF_Err_NONE);
  EXPECT_EQ(in.quality, PF_Quality_HI);
  // Each axis has its own factor: 8 / 2 is 4 and 6 / 3 is 2.
  EXPECT_EQ(out.width(), 4);
  EXPECT_EQ(out.height(), 2);
  EXPECT_EQ(in.width, 4);
  EXPECT_EQ(in.downsample_y.den, 3u);
}

}  // namespace
}  // namespace render_host::test
