// JPEG, TIFF and OpenEXR files, written and read through media/, load
// their own library's module and never OpenImageIO. Each case needs a
// process of its own (modules load once per process), as ctest runs them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "media/image_file.h"
#include "tests/support/temp_dir.h"

namespace {

struct Format {
  const char* name;
  const char* file;
  const char* module;
};

class OwnCodecs : public testing::TestWithParam<Format> {};

TEST_P(OwnCodecs, LoadTheirLibraryOnly) {
  fxtest::TempDir dir("own_codecs");
  const std::string path = dir / GetParam().file;
  render_host::World world(7, 5, render_host::Depth::k16);
  world.At16(2, 3) = {32768, 1000, 20000, 30000};
  media::WriteImage(world, path, path);
  const render_host::World back = media::ReadImage(path, render_host::Depth::k16, "input");
  EXPECT_EQ(back.width(), 7);
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  EXPECT_NE(text.str().find(GetParam().module), std::string::npos);
  for (const char* heavy : {"OpenImageIO", "fxhost_oiio.so"}) {
    EXPECT_EQ(text.str().find(heavy), std::string::npos) << heavy << " is loaded";
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, OwnCodecs,
                         testing::Values(Format{"jpeg", "picture.jpg", "fxhost_jpeg.so"},
                                         Format{"tiff", "picture.tif", "fxhost_tiff.so"},
                                         Format{"openexr", "picture.exr", "fxhost_exr.so"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
