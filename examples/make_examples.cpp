// Writes the example pictures into the folder given on the command line:
//   card.png   640x360 test card: colour bars, gradients, checkers, a grid, rings
//   blob.png   a radial luminance blob (bright centre, dark edges)
//   waves.png  a smooth noise-like map from sums of sines
//   ramp.png   a linear luminance ramp from left (black) to right (white)
//   hdr.exr    the card in scene-linear light (its sRGB values decoded) with
//              three highlights far brighter than white (up to 16), as halves
// Everything is drawn from formulas, so the pictures are the same on every
// machine.
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 360;
constexpr double kPi = 3.14159265358979323846;

struct Rgb {
  double r, g, b;
};

Rgb Mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb Hue(double h) {  // h in [0, 1)
  auto f = [&](double n) {
    const double k = std::fmod(n + h * 6.0, 6.0);
    return 1.0 - std::clamp(std::min(k, 4.0 - k), 0.0, 1.0);
  };
  return {f(5.0), f(3.0), f(1.0)};
}

// Coverage of a ring line of `width` pixels at distance `d` from its centre
// line, smoothed over one pixel.
double LineCoverage(double d, double width) {
  return std::clamp(width / 2.0 + 0.5 - std::abs(d), 0.0, 1.0);
}

Rgb CardPixel(int x, int y) {
  const double u = (x + 0.5) / kWidth, v = (y + 0.5) / kHeight;
  Rgb c;
  if (v < 0.4) {
    static const Rgb kBars[] = {{0.75, 0.75, 0.75}, {0.75, 0.75, 0}, {0, 0.75, 0.75}, {0, 0.75, 0},
                                {0.75, 0, 0.75},    {0.75, 0, 0},    {0, 0, 0.75}};
    c = kBars[std::min(6, static_cast<int>(u * 7))];
  } else if (v < 0.55) {
    c = Mix({0, 0, 0}, {1, 1, 1}, u);
  } else if (v < 0.7) {
    c = Hue(u);
  } else {
    const bool check = ((x / 20) + (y / 20)) % 2 == 0;
    c = check ? Rgb{0.2, 0.2, 0.25} : Rgb{0.55, 0.55, 0.5};
  }
  // Grid every 40 pixels.
  const double gx = std::min(x % 40, 40 - x % 40), gy = std::min(y % 40, 40 - y % 40);
  const double grid = std::max(LineCoverage(gx, 1.0), LineCoverage(gy, 1.0)) * 0.6;
  c = Mix(c, {1, 1, 1}, grid);
  // Rings around the centre.
  const double r = std::hypot(x + 0.5 - kWidth / 2.0, y + 0.5 - kHeight / 2.0);
  double ring = 0.0;
  for (double radius : {50.0, 100.0, 150.0}) ring = std::max(ring, LineCoverage(r - radius, 3.0));
  c = Mix(c, {0.05, 0.05, 0.05}, ring);
  const double dot = LineCoverage(r, 12.0);
  return Mix(c, {1.0, 0.5, 0.1}, dot);
}

double BlobValue(int x, int y) {
  const double dx = (x + 0.5 - kWidth / 2.0) / (kWidth * 0.22);
  const double dy = (y + 0.5 - kHeight / 2.0) / (kHeight * 0.3);
  return std::exp(-(dx * dx + dy * dy));
}

double WavesValue(int x, int y) {
  const double u = x / static_cast<double>(kWidth), v = y / static_cast<double>(kHeight);
  double s = std::sin(2 * kPi * (1.3 * u + 0.4 * v) + 0.3) +
             0.7 * std::sin(2 * kPi * (-0.6 * u + 2.1 * v) + 1.7) +
             0.5 * std::sin(2 * kPi * (3.1 * u + 1.1 * v) + 4.1) +
             0.3 * std::sin(2 * kPi * (0.9 * u - 3.7 * v) + 2.2);
  return std::clamp(0.5 + s / 5.0, 0.0, 1.0);
}

double RampValue(int x, int) { return x / static_cast<double>(kWidth - 1); }

bool Write(const std::filesystem::path& path, const std::vector<unsigned char>& rgb) {
  auto out = OIIO::ImageOutput::create(path.string());
  if (!out) return false;
  OIIO::ImageSpec layout(kWidth, kHeight, 3, OIIO::TypeDesc::UINT8);
  if (!out->open(path.string(), layout)) return false;
  bool ok = out->write_image(OIIO::TypeDesc::UINT8, rgb.data());
  return out->close() && ok;
}

// sRGB's encoded value to linear light.
double Linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// The card decoded to linear light, with three round highlights added.
Rgb HdrPixel(int x, int y) {
  Rgb c = CardPixel(x, y);
  c = {Linear(c.r), Linear(c.g), Linear(c.b)};
  struct Sun {
    double x, y, radius, peak;
    Rgb tint;
  } const kSuns[] = {{130, 90, 18, 16, {1.0, 0.9, 0.7}},
                     {470, 250, 30, 6, {0.7, 0.85, 1.0}},
                     {320, 180, 10, 12, {1.0, 0.6, 0.3}}};
  for (const Sun& s : kSuns) {
    const double d = std::hypot(x + 0.5 - s.x, y + 0.5 - s.y) / s.radius;
    const double glow = s.peak * std::exp(-d * d);
    c = {c.r + glow * s.tint.r, c.g + glow * s.tint.g, c.b + glow * s.tint.b};
  }
  return c;
}

bool WriteHdr(const std::filesystem::path& path) {
  std::vector<float> rgb(kWidth * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Rgb c = HdrPixel(x, y);
      float* p = &rgb[(y * kWidth + x) * 3];
      p[0] = static_cast<float>(c.r), p[1] = static_cast<float>(c.g),
      p[2] = static_cast<float>(c.b);
    }
  }
  auto out = OIIO::ImageOutput::create(path.string());
  if (!out) return false;
  OIIO::ImageSpec layout(kWidth, kHeight, 3, OIIO::TypeDesc::HALF);
  if (!out->open(path.string(), layout)) return false;
  bool ok = out->write_image(OIIO::TypeDesc::FLOAT, rgb.data());
  return out->close() && ok;
}

unsigned char Byte(double v) {
  return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_examples FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "make_examples: cannot create %s: %s\n", argv[1], ec.message().c_str());
    return 1;
  }
  std::vector<unsigned char> rgb(kWidth * kHeight * 3);
  auto draw = [&](const char* name, auto pixel) {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const Rgb c = pixel(x, y);
        unsigned char* p = &rgb[(y * kWidth + x) * 3];
        p[0] = Byte(c.r), p[1] = Byte(c.g), p[2] = Byte(c.b);
      }
    }
    if (!Write(folder / name, rgb)) {
      std::fprintf(stderr, "make_examples: cannot write %s: %s\n", (folder / name).c_str(),
                   OIIO::geterror().c_str());
      return false;
    }
    std::printf("%s\n", (folder / name).c_str());
    return true;
  };
  auto grey = [](double (*f)(int, int)) {
    return [f](int x, int y) {
      const double v = f(x, y);
      return Rgb{v, v, v};
    };
  };
  const bool ok = draw("card.png", CardPixel) && draw("blob.png", grey(BlobValue)) &&
                  draw("waves.png", grey(WavesValue)) && draw("ramp.png", grey(RampValue));
  if (!ok) return 1;
  if (!WriteHdr(folder / "hdr.exr")) {
    std::fprintf(stderr, "make_examples: cannot write %s: %s\n", (folder / "hdr.exr").c_str(),
                 OIIO::geterror().c_str());
    return 1;
  }
  std::printf("%s\n", (folder / "hdr.exr").c_str());
  return 0;
}
