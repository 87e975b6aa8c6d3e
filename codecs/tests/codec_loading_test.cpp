// Which modules a file loads, and what a missing or broken one says. Each
// case needs a process of its own (modules load once per process), as
// ctest runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/media_library.h"
#include "core/messages.h"
#include "media/image_file.h"
#include "media/movie_file.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string Maps() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str();
}

render_host::World Picture() {
  render_host::World world(5, 3, render_host::Depth::k8);
  world.At8(1, 1) = {128, 10, 20, 30};
  return world;
}

TEST(CodecLoading, PngFilesLoadLibpngOnlyWhateverTheirName) {
  fxtest::TempDir dir("codec_loading");
  const std::string path = dir / "picture.png";
  media::WriteImage(Picture(), path, path);
  EXPECT_TRUE(media::ReadImage(path, render_host::Depth::k8, "input") == Picture());
  // Read by its content, whatever its name says.
  const std::string misnamed = dir / "picture.tif";
  fs::copy_file(path, misnamed);
  EXPECT_EQ(media::ReadImageHeader(misnamed, "input").format, "png");
  const std::string maps = Maps();
  EXPECT_NE(maps.find("fxhost_png.so"), std::string::npos);
  for (const char* heavy : {"OpenImageIO", "libavformat", "libavcodec", "fxhost_oiio.so"}) {
    EXPECT_EQ(maps.find(heavy), std::string::npos) << heavy << " is loaded";
  }
}

// A folder searched first, holding a broken module by the name of a real
// one.
struct Broken {
  const char* name;
  const char* module;    // the file name it takes
  const char* copyOf;    // a real module it is a copy of, or null for text
  const char* file;      // what is read or written
  const char* expected;  // the message's start; then the loader's words
};

class BrokenModules : public testing::TestWithParam<Broken> {};

TEST_P(BrokenModules, FailTheFileNamingTheFormatAndTheModule) {
  const Broken& b = GetParam();
  fxtest::TempDir dir("codec_loading");
  const fs::path modules = dir.path() / "modules";
  fs::create_directory(modules);
  if (b.copyOf != nullptr) {
    const std::vector<std::string> real = core::LibraryModuleCandidates(b.copyOf);
    fs::path found;
    for (const std::string& file : real) {
      if (found.empty() && fs::exists(file)) found = file;
    }
    ASSERT_FALSE(found.empty()) << b.copyOf;
    fs::copy_file(found, modules / b.module);
  } else {
    std::ofstream(modules / b.module) << "not a module\n";
  }
  core::AddMediaModuleFolder(modules.string());
  const std::string path = dir / b.file;
  std::string message;
  try {
    if (std::string(b.file).ends_with(".mkv")) {
      media::MovieWriter(path, path, {});
    } else {
      media::WriteImage(Picture(), path, path);
    }
  } catch (const core::ToolError& e) {
    message = e.what();
  }
  const std::string expected = "output " + core::Quoted(path) + b.expected;
  EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
  EXPECT_NE(message.find((modules / b.module).string()), std::string::npos) << message;
}

const Broken kBroken[] = {
    {"NotAModule", "fxhost_png.so", nullptr, "out.png",
     ": PNG files need fxhost_png.so, which did not load: "},
    {"WithoutTheEntry", "fxhost_movie.so", "fxhost_png.so", "out.mkv",
     ": movies need fxhost_movie.so, which did not load: "},
};

INSTANTIATE_TEST_SUITE_P(Cases, BrokenModules, testing::ValuesIn(kBroken),
                         [](const testing::TestParamInfo<Broken>& info) {
                           return info.param.name;
                         });

}  // namespace
