// Lays renders out as a contact sheet: a grid of pictures of one size, row
// by row, each shrunk by a whole factor (box filter) and put over grey so
// that transparent parts show, with a gap between cells.
//   make_contact_sheet [--exposure STOPS] OUT.png COLUMNS SHRINK PICTURE...
// A picture given as "-" leaves its cell empty (a row with fewer values).
// Pictures of floats (scene-linear) are shown through the sRGB encoding
// after scaling by 2^STOPS (default 0), so that highlights above 1 show;
// integer pictures are shown as they are.
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Reads the pictures named on the command line into RGBA memory and writes them as one RGB sheet.
// The first picture that is read fixes the cell size for the whole sheet, so all of them are
// loaded before the sheet is measured and allocated. Each cell is then averaged down straight into
// the sheet buffer, and the file is written last, so an unreadable picture ends the run before any
// output exists.
constexpr int kGap = 6;
constexpr unsigned char kGrey = 96;

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
};

// Linear light to sRGB's encoded value, 0..255.
unsigned char Srgb(float linear) {
  const double v = std::clamp(static_cast<double>(linear), 0.0, 1.0);
  const double e = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  return static_cast<unsigned char>(std::lround(e * 255.0));
}

bool Read(const std::string& path, double scale, Picture* p) {
  auto in = OIIO::ImageInput::open(path);
  if (!in) return false;
  const OIIO::ImageSpec& layout = in->spec();
  p->width = layout.width;
  p->height = layout.height;
  const int n = layout.nchannels;
  const size_t values = static_cast<size_t>(p->width) * p->height * n;
  std::vector<unsigned char> data(values);
  if (layout.format == OIIO::TypeDesc::HALF || layout.format == OIIO::TypeDesc::FLOAT) {
    std::vector<float> linear(values);
    if (!in->read_image(0, 0, 0, n, OIIO::TypeDesc::FLOAT, linear.data())) return false;
    const int alpha = layout.alpha_channel;
    for (size_t i = 0; i < values; ++i) {
      const bool isAlpha = alpha >= 0 && static_cast<int>(i % n) == alpha;
      // OpenEXR's colour is premultiplied: shown over grey as straight.
      const float a = alpha >= 0 ? linear[i - i % n + alpha] : 1.0f;
      const float straight = a > 0.0f ? linear[i] / a : 0.0f;
      data[i] = isAlpha ? static_cast<unsigned char>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255))
                        : Srgb(static_cast<float>(straight * scale));
    }
  } else if (!in->read_image(0, 0, 0, n, OIIO::TypeDesc::UINT8, data.data())) {
    return false;
  }
  p->rgba.resize(static_cast<size_t>(p->width) * p->height * 4);
  for (size_t i = 0; i < static_cast<size_t>(p->width) * p->height; ++i) {
    for (int c = 0; c < 3; ++c) p->rgba[i * 4 + c] = data[i * n + (n >= 3 ? c : 0)];
    p->rgba[i * 4 + 3] = n == 4 || n == 2 ? data[i * n + n - 1] : 255;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double scale = 1.0;
  if (argc > 2 && std::string(argv[1]) == "--exposure") {
    scale = std::exp2(std::atof(argv[2]));
    argv += 2;
    argc -= 2;
  }
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: make_contact_sheet [--exposure STOPS] OUT.png COLUMNS SHRINK "
                 "PICTURE...\n");
    return 2;
  }
  const std::string out = argv[1];
  const int columns = std::atoi(argv[2]), shrink = std::atoi(argv[3]);
  if (columns < 1 || shrink < 1) {
    std::fprintf(stderr, "make_contact_sheet: COLUMNS and SHRINK are whole numbers from 1\n");
    return 2;
  }
  std::vector<Picture> pictures;
  int cellW = 0, cellH = 0;
  for (int i = 4; i < argc; ++i) {
    Picture p;
    if (std::string(argv[i]) != "-") {
      if (!Read(argv[i], scale, &p)) {
        std::fprintf(stderr, "make_contact_sheet: cannot read '%s'\n", argv[i]);
        return 1;
      }
      if (cellW == 0) cellW = p.width / shrink, cellH = p.height / shrink;
    }
    pictures.push_back(std::move(p));
  }
  if (cellW == 0) {
    std::fprintf(stderr, "make_contact_sheet: no pictures\n");
    return 2;
  }
  const int rows = (static_cast<int>(pictures.size()) + columns - 1) / columns;
  const int width = columns * cellW + (columns + 1) * kGap;
  const int height = rows * cellH + (rows + 1) * kGap;
  std::vector<unsigned char> sheet(static_cast<size_t>(width) * height * 3, 255);
  for (size_t i = 0; i < pictures.size(); ++i) {
    const Picture& p = pictures[i];
    if (p.width == 0) continue;
    const int x0 = kGap + static_cast<int>(i % columns) * (cellW + kGap);
    const int y0 = kGap + static_cast<int>(i / columns) * (cellH + kGap);
    for (int y = 0; y < cellH; ++y) {
      for (int x = 0; x < cellW; ++x) {
        // The mean of the shrink x shrink block, over grey.
        double sum[3] = {0, 0, 0};
        for (int sy = 0; sy < shrink; ++sy) {
          for (int sx = 0; sx < shrink; ++sx) {
            const int px = std::min(p.width - 1, x * shrink + sx);
            const int py = std::min(p.height - 1, y * shrink + sy);
            const unsigned char* s = &p.rgba[(static_cast<size_t>(py) * p.width + px) * 4];
            const double a = s[3] / 255.0;
            for (int c = 0; c < 3; ++c) sum[c] += s[c] * a + kGrey * (1.0 - a);
          }
        }
        unsigned char* d = &sheet[(static_cast<size_t>(y0 + y) * width + x0 + x) * 3];
        for (int c = 0; c < 3; ++c)
          d[c] = static_cast<unsigned char>(sum[c] / (shrink * shrink) + 0.5);
      }
    }
  }
  auto file = OIIO::ImageOutput::create(out);
  OIIO::ImageSpec layout(width, height, 3, OIIO::TypeDesc::UINT8);
  if (!file || !file->open(out, layout) ||
      !file->write_image(OIIO::TypeDesc::UINT8, sheet.data()) || !file->close()) {
    std::fprintf(stderr, "make_contact_sheet: cannot write '%s'\n", out.c_str());
    return 1;
  }
  return 0;
}
