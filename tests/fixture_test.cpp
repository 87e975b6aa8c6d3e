// The fixture effect driven through every command across the module
// boundary, with hand-computed results.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "test_support.h"

namespace render_host::test {
namespace {

// Red ramps by 10 per column, green by 20 per row; opaque.
PF_Pixel Ramp(int x, int y) { return PF_Pixel{255, uint8_t(10 * x), uint8_t(20 * y), 99}; }

TEST(Fixture, RendersItsInputThroughSamplerAndIterate) {
  auto fx = Fixture();
  auto input = World8(8, 6, Ramp);
  fx->SetInput(input);
  World out;
  ASSERT_EQ(fx->Render(&out), PF_Err_NONE);
  EXPECT_TRUE(out == *input);  // offset 0: whole-pixel samples of the input

  // Half a pixel to the right: the mean of two columns; the last column
  // meets transparent black, so alpha and every channel halve.
  fx->SetFloat("Offset", 0.5);
  ASSERT_EQ(fx->Render(&out), PF_Err_NONE);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 7; ++x) {
      ASSERT_EQ(out.At8(x, y), (PF_Pixel{255, uint8_t(10 * x + 5), uint8_t(20 * y), 99})) << x;
    }
    ASSERT_EQ(out.At8(7, y), (PF_Pixel{128, 35, uint8_t(10 * y), 50}));
  }
}

TEST(Fixture, SamplesTheCheckedOutLayer) {
  auto fx = Fixture();
  fx->SetInput(World8(4, 4, Ramp));
  auto layer = World16(4, 4, [](int x, int y) {
    return PF_Pixel16{32768, uint16_t(x * 4096), uint16_t(y), 0};
  });
  fx->SetLayer("Layer", layer);
  fx->SetFloat("Offset", 0.25);
  World out;
  ASSERT_EQ(fx->Render(&out), PF_Err_NONE);
  // The 16-bit layer comes in as 8 bits: red 4096x -> (4096x*255+16384)/32768.
  auto red8 = [](int x) { return (x * 4096 * 255 + 16384) / 32768; };
  for (int x = 0; x < 3; ++x) {
    const double want = 0.75 * red8(x) + 0.25 * red8(x + 1);
    EXPECT_EQ(out.At8(x, 0).red, uint8_t(want + 0.5)) << x;
  }
  fx->SetLayerNone("Layer");  // no pixels: every sample transparent
  ASSERT_EQ(fx->Render(&out), PF_Err_NONE);
  EXPECT_EQ(out.At8(1, 1), (PF_Pixel{0, 0, 0, 0}));
}

TEST(Fixture, InputPixelAndWorldCopies) {
  for (Depth depth : {Depth::k8, Depth::k16}) {
    auto fx = Fixture();
    std::shared_ptr<World> input =
        depth == Depth::k8 ? World8(9, 5, Pattern8) : World16(9, 5, Pattern16);
    fx->SetInput(input);
    World out;
    fx->SetCheckbox("Use Input", true);
    ASSERT_EQ(fx->Render(&out), PF_Err_NONE);
    EXPECT_TRUE(out == *input);
    EXPECT_EQ(fx->accounting().Calls(depth == Depth::k8 ? "iterate8" : "iterate16"), 1u);
    for (const char* mode : {"Copy", "Copy HQ"}) {
      fx->SetPopup("Mode", mode);
      ASSERT_EQ(fx->Render(&out), PF_Err_NONE);
      EXPECT_TRUE(out == *input) << mode;
    }
    EXPECT_EQ(fx->accounting().Calls("copy"), 1u);
    EXPECT_EQ(fx->accounting().Calls("copy_hq"), 1u);
  }
}

TEST(Fixture, DownsampledRenderHasTheReducedSize) {
  auto fx = Fixture();
  auto input = World8(9, 6, Pattern8);
  fx->SetInput(input);
  fx->SetDownsample({1, 3}, {1, 2});
  World out;
  ASSERT_EQ(fx->Render(&out), PF_Err_NONE);
  EXPECT_TRUE(out == input->Downsampled(1, 3, 1, 2));
}

struct Report {
  int paths = -1, segments = -1, open = -1, px = 0, py = 0;
  double length = 0, endX = 0, endY = 0, startX = 0, startY = 0, c = 0, s = 0;
};

Report Parse(const char* msg) {
  Report r;
  const int n = std::sscanf(msg,
                            "paths=%d segments=%d open=%d length=%lf end=%lf,%lf start=%lf,%lf "
                            "cos=%lf sin=%lf point=%d,%d",
                            &r.paths, &r.segments, &r.open, &r.length, &r.endX, &r.endY, &r.startX,
                            &r.startY, &r.c, &r.s, &r.px, &r.py);
  EXPECT_EQ(n, 12) << msg;
  return r;
}

TEST(Fixture, PathsAnsiAndPointsAcrossTheBoundary) {
  auto fx = Fixture();
  fx->SetInput(World8(8, 6, Ramp));
  fx->AddMask(Mask::Static(MaskShape{
      {MaskVertex{{1, 2}, {}, {}}, MaskVertex{{31, 42}, {}, {}}, MaskVertex{{31, 2}, {}, {}}},
      false}));
  fx->SetPath("Path", 1);
  fx->SetAngle("Angle", 60);
  World out;
  ASSERT_EQ(fx->Render(&out), PF_Err_NONE);
  const Report r = Parse(fx->outData().return_msg);
  EXPECT_EQ(r.paths, 1);
  EXPECT_EQ(r.segments, 2);
  EXPECT_EQ(r.open, 1);
  EXPECT_NEAR(r.length, 90.0, 1e-7);
  EXPECT_NEAR(r.endX, 31.0, 1e-6);  // asked 5 past the end: the end point
  EXPECT_NEAR(r.endY, 2.0, 1e-6);
  EXPECT_NEAR(r.startX, 1.0, 1e-6);
  EXPECT_NEAR(r.startY, 2.0, 1e-6);
  EXPECT_NEAR(r.c, 0.5, 1e-6);
  EXPECT_NEAR(r.s, 0.866025, 1e-6);
  EXPECT_EQ(r.px, 4 * 65536);  // 50% of 8
  EXPECT_EQ(r.py, 98304);      // 25% of 6: 1.5 pixels
  for (const char* service : {"add_param",
                              "checkout_param",
                              "checkin_param",
                              "host_new_handle",
                              "host_dispose_handle",
                              "subpixel_sample",
                              "ansi.strcpy",
                              "ansi.cos",
                              "ansi.sin",
                              "AcquireSuite",
                              "ReleaseSuite",
                              "iterate8",
                              "PF_NumPaths",
                              "PF_CheckoutPath",
                              "PF_CheckinPath",
                              "PF_PathIsOpen",
                              "PF_PathNumSegments",
                              "PF_PathPrepareSegLength",
                              "PF_PathGetSegLength",
                              "PF_PathEvalSegLength",
                              "PF_PathCleanupSegLength",
                              "suite.sprintf"}) {
    EXPECT_GT(fx->accounting().Calls(service), 0u) << service;
  }
  const Outstanding o = fx->accounting().outstanding();
  EXPECT_EQ(o.handles, 1);  // the global handle only
  EXPECT_EQ(o.paramCheckouts, 0);
  EXPECT_EQ(o.suites, 0);
  EXPECT_EQ(o.pathCheckouts, 0);
  EXPECT_EQ(o.pathPreparations, 0);
}

TEST(Fixture, AboutText) {
  auto fx = Fixture();
  EXPECT_EQ(fx->About(), "Fixture v1.0");
  EXPECT_EQ(fx->accounting().outstanding().suites, 0);
}

TEST(Fixture, HandlesComeBackAsAHostHandsThem) {
  auto fx = Fixture();
  fx->SetInput(World8(3, 3, Ramp));
  World out(3, 3, Depth::k8);
  // The fixture's render fails with 90 unless the global handle is in the
  // input block and frame setup's handle in the output block.
  ASSERT_EQ(fx->Command(PF_Cmd_FRAME_SETUP, &out), PF_Err_NONE);
  PF_Handle frame = fx->outData().frame_data;
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(fx->Command(PF_Cmd_RENDER, &out), PF_Err_NONE);
  EXPECT_EQ(fx->inData().frame_data, frame);
  // A second frame setup is handed the old handle and frees it first.
  ASSERT_EQ(fx->Command(PF_Cmd_FRAME_SETUP, &out), PF_Err_NONE);
  EXPECT_EQ(fx->inData().frame_data, frame);
  EXPECT_EQ(fx->accounting().outstanding().handles, 2);
  ASSERT_EQ(fx->Command(PF_Cmd_FRAME_SETDOWN, &out), PF_Err_NONE);
  EXPECT_EQ(fx->outData().frame_data, nullptr);
  EXPECT_EQ(fx->accounting().outstanding().handles, 1);
}

// Every call of a render, failed in turn: the render may fail, but the host
// never crashes and everything checked out comes back.
TEST(Fixture, FaultSweepReturnsEverything) {
  auto setup = [](EffectInstance& fx) {
    fx.SetThreads(1);
    fx.SetInput(World8(5, 4, Ramp));
    fx.AddMask(
        Mask::Static(MaskShape{{MaskVertex{{0, 0}, {}, {}}, MaskVertex{{3, 4}, {}, {}}}, true}));
    fx.SetPath("Path", 1);
  };
  auto clean = Fixture();
  setup(*clean);
  clean->accounting().ResetCounts();
  World out;
  ASSERT_EQ(clean->Render(&out), PF_Err_NONE);
  const uint64_t total = clean->accounting().TotalCalls();
  ASSERT_GT(total, 20u);
  for (uint64_t k = 1; k <= total; ++k) {
    auto fx = Fixture();
    setup(*fx);
    fx->accounting().ResetCounts();
    fx->accounting().AddFault(Fault{"", k, 4242});
    const PF_Err err = fx->Render(&out);
    const Outstanding o = fx->accounting().outstanding();
    EXPECT_EQ(o.handles, 1) << "call " << k << " err " << err;
    EXPECT_EQ(o.paramCheckouts, 0) << k;
    EXPECT_EQ(o.suites, 0) << k;
    EXPECT_EQ(o.pathCheckouts, 0) << k;
    EXPECT_EQ(o.pathPreparations, 0) << k;
  }
}

// The module exports its entry point and nothing else.
TEST(Fixture, ExportsOnlyItsEntryPoint) {
  const std::string cmd = "nm -D --defined-only '" + ModulePath("fx_fixture") + "'";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> symbols;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    char type = 0;
    char name[400] = {};
    // "address type name"; version nodes have no address-type pair of note.
    if (std::sscanf(line, "%*s %c %399s", &type, name) == 2) symbols.insert(name);
  }
  ASSERT_EQ(pclose(pipe), 0) << cmd;
  EXPECT_EQ(symbols, std::set<std::string>{"EntryPointFunc"});
}

}  // namespace
}  // namespace render_host::test
