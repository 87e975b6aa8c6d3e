// The operations inside this process, as a GEGL program holds them: nodes of
// their own rendering on several threads at once, with GEGL's own threads,
// and a small region that is that part of the whole render.
#include <gegl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 320, kHeight = 200;

class GeglOperations : public ::testing::Test {
 protected:
  // GEGL_PATH is set before gegl_init because GEGL looks for its operations while starting; set
  // later, fxhost:tessavane would not be found there.
  static void SetUpTestSuite() {
    ::setenv("GEGL_PATH", FX_GEGL_DIR ":" FX_GEGL_SYSTEM_DIR, 1);
    ::unsetenv("FXHOST_PLUGIN_PATH");
    gegl_init(nullptr, nullptr);
    // Set once for the whole process, so even a single Render call may be split over four threads.
    g_object_set(gegl_config(), "threads", 4, nullptr);
  }
  static void TearDownTestSuite() { gegl_exit(); }

  // A picture whose every pixel differs from its neighbours, so that any
  // displacement shows.
  static GeglBuffer* Picture() {
    const GeglRectangle box = {0, 0, kWidth, kHeight};
    GeglBuffer* buffer = gegl_buffer_new(&box, babl_format("R'G'B'A u8"));
    std::vector<guint8> pixels(static_cast<size_t>(kWidth * kHeight) * 4);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        guint8* p = &pixels[static_cast<size_t>(y * kWidth + x) * 4];
        // The casts keep the low byte, so red wraps: x = 40, y = 0 gives 280, stored as 24. Alpha
        // needs no wrap, since 200 + 55 is 255 at most, and no pixel is fully transparent.
        p[0] = static_cast<guint8>(x * 7 + y), p[1] = static_cast<guint8>(y * 5);
        p[2] = static_cast<guint8>((x ^ y) * 3), p[3] = static_cast<guint8>(200 + (x + y) % 56);
      }
    }
    gegl_buffer_set(buffer, &box, 0, babl_format("R'G'B'A u8"), pixels.data(), GEGL_AUTO_ROWSTRIDE);
    return buffer;
  }

  // Region `roi` of Tessavane over `picture`, in a graph of its own.
  static std::vector<guint8> Render(GeglBuffer* picture, const GeglRectangle& roi) {
    // Each call builds and frees its own graph, so concurrent calls share only `picture`, which
    // they read.
    GeglNode* graph = gegl_node_new();
    GeglNode* source =
        gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", picture, nullptr);
    // The values pass through C varargs, which convert nothing: a double property needs 300.0, not
    // 300.
    GeglNode* effect = gegl_node_new_child(graph, "operation", "fxhost:tessavane",
                                           "displacement-amount", 300.0, "angle", 30.0, nullptr);
    gegl_node_link(source, effect);
    std::vector<guint8> pixels(static_cast<size_t>(roi.width * roi.height) * 4);
    gegl_node_blit(effect, 1.0, &roi, babl_format("R'G'B'A u8"), pixels.data(), GEGL_AUTO_ROWSTRIDE,
                   GEGL_BLIT_DEFAULT);
    // The graph owns its child nodes and releases them with it; the caller keeps its own reference
    // to `picture`.
    g_object_unref(graph);
    return pixels;
  }
};

TEST_F(GeglOperations, NodesOnSeveralThreadsRenderAsOneAlone) {
  GeglBuffer* picture = Picture();
  const GeglRectangle whole = {0, 0, kWidth, kHeight};
  const std::vector<guint8> alone = Render(picture, whole);
  std::vector<guint8> fromPicture(alone.size());
  gegl_buffer_get(picture, &whole, 1.0, babl_format("R'G'B'A u8"), fromPicture.data(),
                  GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  // Without this check, an effect that merely copied its input would pass the comparisons below.
  ASSERT_NE(alone, fromPicture) << "the effect left the picture as it was";

  // Sized before any thread starts and not resized after, so the reference each thread writes
  // through stays valid.
  std::vector<std::vector<guint8>> together(3);
  std::vector<std::thread> threads;
  threads.reserve(together.size());
  for (auto& out : together) threads.emplace_back([&] { out = Render(picture, whole); });
  for (std::thread& t : threads) t.join();
  for (const auto& out : together) EXPECT_EQ(out, alone);
  g_object_unref(picture);
}

TEST_F(GeglOperations, SmallRegionIsThatPartOfTheWholeRender) {
  GeglBuffer* picture = Picture();
  const std::vector<guint8> whole = Render(picture, {0, 0, kWidth, kHeight});
  const GeglRectangle roi = {131, 47, 29, 13};
  const std::vector<guint8> part = Render(picture, roi);
  int differing = 0;
  for (int y = 0; y < roi.height; ++y) {
    for (int x = 0; x < roi.width * 4; ++x) {
      const size_t at = static_cast<size_t>(y) * roi.width * 4 + x;
      // Rows here are kWidth pixels wide, not roi.width: the part's first byte matches whole[(47 *
      // 320 + 131) * 4], which is byte 60684.
      const size_t from = ((static_cast<size_t>(roi.y) + y) * kWidth + roi.x) * 4 + x;
      differing += part[at] != whole[from];
    }
  }
  EXPECT_EQ(differing, 0);
  g_object_unref(picture);
}

}  // namespace
