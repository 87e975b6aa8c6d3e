// Host-owned worlds: storage, depth conversion and the reduced-resolution box filter.
#include "render_host/world.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

#include "render_host/host_error.h"

namespace render_host {
namespace {

// Stores a world's pixels in one byte buffer and keeps a plug-in record, def_, that describes it.
// Whatever gives a world a new buffer must call Rebind afterwards, or the record would point at
// another world's pixels. ConvertedTo and the fills share the same per-channel conversions, so
// they agree on rounding. Downsampled checks its ratios, sizes the result with ReducedSize and
// lets BoxFilter average the input span that Footprint gives for each output pixel.
constexpr uint16_t kMax16 = 32768;

void CheckSize(int width, int height) {
  // Runs before any arithmetic on the sides, so a negative width never reaches the size_t casts.
  // The upper limit also keeps the row size well inside the int32_t rowbytes.
  if (width < 1 || height < 1 || width > kMaxWorldSide || height > kMaxWorldSide) {
    throw HostError(HostErrc::kBadWorld, "world size " + std::to_string(width) + " x " +
                                             std::to_string(height) +
                                             " is not allowed: each side must be 1 to " +
                                             std::to_string(kMaxWorldSide) + " pixels");
  }
}

uint16_t To16(uint8_t c) noexcept { return static_cast<uint16_t>((c * 32768u + 127u) / 255u); }

// Channels above 32768 are out of range; they are held at the maximum rather
// than wrapping past 255.
uint8_t To8(uint16_t c) noexcept {
  // Unclamped, 40000 would give 311, which a uint8_t stores as 55.
  const uint32_t v = std::min<uint32_t>(c, kMax16);
  return static_cast<uint8_t>((v * 255u + 16384u) / 32768u);
}

PF_Pixel16 To16(PF_Pixel p) noexcept {
  return {To16(p.alpha), To16(p.red), To16(p.green), To16(p.blue)};
}

PF_Pixel To8(PF_Pixel16 p) noexcept {
  return {To8(p.alpha), To8(p.red), To8(p.green), To8(p.blue)};
}

PF_PixelFloat ToFloat(PF_Pixel p) noexcept {
  auto f = [](uint8_t c) { return static_cast<float>(c) / 255.0f; };
  return {f(p.alpha), f(p.red), f(p.green), f(p.blue)};
}

// Exact: every 16-bit level over a power of two is a float.
PF_PixelFloat ToFloat(PF_Pixel16 p) noexcept {
  auto f = [](uint16_t c) { return static_cast<float>(c) * (1.0f / 32768.0f); };
  return {f(p.alpha), f(p.red), f(p.green), f(p.blue)};
}

// Out-of-range channels are held at 0 or full; NaN counts as 0.
template <class Channel, int Levels>
Channel FromFloat(float c) noexcept {
  // Written as a negated test because comparisons with NaN are false: c <= 0.0f would let NaN
  // through to lround.
  if (!(c > 0.0f)) return 0;
  if (c >= 1.0f) return static_cast<Channel>(Levels);
  // The product is exact in double, so only true halves count as halves, and lround takes them up:
  // 0.5 * 255 = 127.5 gives 128.
  return static_cast<Channel>(std::lround(static_cast<double>(c) * Levels));
}

PF_Pixel16 To16(PF_PixelFloat p) noexcept {
  auto c = FromFloat<uint16_t, kMax16>;
  return {c(p.alpha), c(p.red), c(p.green), c(p.blue)};
}

PF_Pixel To8(PF_PixelFloat p) noexcept {
  auto c = FromFloat<uint8_t, 255>;
  return {c(p.alpha), c(p.red), c(p.green), c(p.blue)};
}

// One pixel of `from` written into `to` at `depth`.
void ConvertPixel(const World& from, World& to, int x, int y) noexcept {
  // With equal depths no branch writes anything; ConvertedTo returns a copy before that case can
  // arise. Each accessor must match its world's depth, as it only reinterprets bytes.
  switch (from.depth()) {
    case Depth::k8: {
      const PF_Pixel p = from.At8(x, y);
      if (to.depth() == Depth::k16) to.At16(x, y) = To16(p);
      if (to.depth() == Depth::kFloat) to.AtFloat(x, y) = ToFloat(p);
      break;
    }
    case Depth::k16: {
      const PF_Pixel16 p = from.At16(x, y);
      if (to.depth() == Depth::k8) to.At8(x, y) = To8(p);
      if (to.depth() == Depth::kFloat) to.AtFloat(x, y) = ToFloat(p);
      break;
    }
    case Depth::kFloat: {
      const PF_PixelFloat p = from.AtFloat(x, y);
      if (to.depth() == Depth::k8) to.At8(x, y) = To8(p);
      if (to.depth() == Depth::k16) to.At16(x, y) = To16(p);
      break;
    }
  }
}

// Footprint of output index i: input indexes floor(i*den/num) up to
// floor((i+1)*den/num) - 1, clipped to the input. With num <= den every
// footprint holds at least one input index and together they partition the
// input, so num == den copies and 1/2 takes 2 x 2 blocks.
struct Span {
  int begin, end;
};

Span Footprint(int i, int32_t num, uint32_t den, int inputSize) noexcept {
  const uint64_t n = static_cast<uint64_t>(num);
  // den may be near 2^32, so the products need 64 bits. At 2/3 over 5 inputs, index 1 runs from 3
  // / 2 = 1 to 6 / 2 = 3, and index 3 from 4 to 6, clipped to 5.
  const uint64_t begin = static_cast<uint64_t>(i) * den / n;
  const uint64_t end = static_cast<uint64_t>(i + 1) * den / n;
  return {static_cast<int>(std::min<uint64_t>(begin, inputSize)),
          static_cast<int>(std::min<uint64_t>(end, inputSize))};
}

// Each output pixel is the mean of the straight ARGB channels over its
// footprint: integer channels rounded to nearest (halves up), float ones
// summed in double and kept.
template <class Pixel>
void BoxFilter(const World& in, World& out, int32_t numX, uint32_t denX, int32_t numY,
               uint32_t denY, const Pixel& (World::*at)(int, int) const,
               Pixel& (World::*outAt)(int, int)) {
  std::vector<Span> columns(out.width());
  for (int i = 0; i < out.width(); ++i) columns[i] = Footprint(i, numX, denX, in.width());
  for (int j = 0; j < out.height(); ++j) {
    const Span rows = Footprint(j, numY, denY, in.height());
    for (int i = 0; i < out.width(); ++i) {
      const Span cols = columns[i];
      using Channel = decltype(Pixel{}.alpha);
      using Sum = std::conditional_t<std::is_floating_point_v<Channel>, double, uint64_t>;
      // A 16-bit block as large as a whole world can sum to 30000 * 30000 * 32768, about 2.9e13,
      // far beyond 32 bits.
      Sum a = 0, r = 0, g = 0, b = 0;
      for (int y = rows.begin; y < rows.end; ++y) {
        for (int x = cols.begin; x < cols.end; ++x) {
          const Pixel& p = (in.*at)(x, y);
          a += p.alpha;
          r += p.red;
          g += p.green;
          b += p.blue;
        }
      }
      // Blocks at the right and bottom edges can be smaller, so the divisor is the real pixel
      // count. It is never 0: with sides from ReducedSize, even the last footprint starts inside
      // the input.
      const uint64_t count = static_cast<uint64_t>(rows.end - rows.begin) *
                             static_cast<uint64_t>(cols.end - cols.begin);
      Pixel& o = (out.*outAt)(i, j);
      if constexpr (std::is_floating_point_v<Channel>) {
        const double n = static_cast<double>(count);
        o = Pixel{static_cast<float>(a / n), static_cast<float>(r / n), static_cast<float>(g / n),
                  static_cast<float>(b / n)};
      } else {
        // Adding half the count rounds to nearest: 47 over 4 is 49 / 4 = 12. An odd count has no
        // exact halves, so the truncated count / 2 works there too: 4 over 9 is 8 / 9 = 0.
        const uint64_t half = count / 2;
        o.alpha = static_cast<Channel>((a + half) / count);
        o.red = static_cast<Channel>((r + half) / count);
        o.green = static_cast<Channel>((g + half) / count);
        o.blue = static_cast<Channel>((b + half) / count);
      }
    }
  }
}

void CheckRatio(const char* axis, int32_t num, uint32_t den) {
  // num < 1 is tested first, so a negative num is caught before the cast would turn it into a
  // large unsigned value.
  if (num < 1 || den < 1 || static_cast<uint32_t>(num) > den) {
    throw HostError(HostErrc::kBadValue, std::string("downsample ") + axis + " " +
                                             std::to_string(num) + "/" + std::to_string(den) +
                                             " is not allowed: it must be a fraction in (0, 1]");
  }
}

}  // namespace

int ReducedSize(int size, int32_t num, uint32_t den) noexcept {
  const uint64_t scaled = static_cast<uint64_t>(size) * static_cast<uint64_t>(num);
  // Rounds up so that a partial block still gets a pixel: 5 at 1/2 is 6 / 2 = 3. den must not be
  // 0; Downsampled runs CheckRatio first for that reason.
  return static_cast<int>((scaled + den - 1) / den);
}

World::World(int width, int height, Depth depth) : depth_(depth) {
  CheckSize(width, height);
  const size_t rowBytes = static_cast<size_t>(width) * PixelBytes(depth);
  pixels_.resize(rowBytes * static_cast<size_t>(height));  // zeros from calloc
  def_.world_flags = WorldFlags(depth);
  // Rows have no padding, and FillWith relies on that to treat the buffer as one run of pixels.
  def_.rowbytes = static_cast<int32_t>(rowBytes);
  def_.width = width;
  def_.height = height;
  def_.extent_hint = {0, 0, width, height};
  Rebind();
}

World::World(const World& other) : depth_(other.depth_), pixels_(other.pixels_), def_(other.def_) {
  Rebind();
}

World& World::operator=(const World& other) {
  if (this != &other) {
    // The buffer goes first because it is the step that can fail to allocate; depth and record are
    // then still the old ones.
    pixels_ = other.pixels_;
    depth_ = other.depth_;
    def_ = other.def_;
    Rebind();
  }
  return *this;
}

World::World(World&& other) noexcept
    : depth_(other.depth_), pixels_(std::move(other.pixels_)), def_(other.def_) {
  Rebind();
  other.pixels_.clear();
  other.depth_ = Depth::k8;
  // The source ends up like a default-constructed world: 0 x 0, 8-bit, no pixels and no pointer to
  // the buffer it gave away.
  other.def_ = PF_LayerDef{};
}

World& World::operator=(World&& other) noexcept {
  // Without this check a self-move would clear the world's own pixels and record.
  if (this != &other) {
    pixels_ = std::move(other.pixels_);
    depth_ = other.depth_;
    def_ = other.def_;
    Rebind();
    other.pixels_.clear();
    other.depth_ = Depth::k8;
    other.def_ = PF_LayerDef{};
  }
  return *this;
}

// data() of an empty vector need not be null, so null is set explicitly.
void World::Rebind() noexcept { def_.data = pixels_.empty() ? nullptr : pixels_.data(); }

// Nothing is checked: the world must be 8-bit and x and y inside it. y is widened before the
// multiplication because 30000 rows of 120000 bytes exceed the int range.
PF_Pixel& World::At8(int x, int y) noexcept {
  return reinterpret_cast<PF_Pixel*>(pixels_.data() + static_cast<size_t>(y) * def_.rowbytes)[x];
}

const PF_Pixel& World::At8(int x, int y) const noexcept {
  return reinterpret_cast<const PF_Pixel*>(pixels_.data() +
                                           static_cast<size_t>(y) * def_.rowbytes)[x];
}

PF_Pixel16& World::At16(int x, int y) noexcept {
  return reinterpret_cast<PF_Pixel16*>(pixels_.data() + static_cast<size_t>(y) * def_.rowbytes)[x];
}

const PF_Pixel16& World::At16(int x, int y) const noexcept {
  return reinterpret_cast<const PF_Pixel16*>(pixels_.data() +
                                             static_cast<size_t>(y) * def_.rowbytes)[x];
}

PF_PixelFloat& World::AtFloat(int x, int y) noexcept {
  return reinterpret_cast<PF_PixelFloat*>(pixels_.data() +
                                          static_cast<size_t>(y) * def_.rowbytes)[x];
}

const PF_PixelFloat& World::AtFloat(int x, int y) const noexcept {
  return reinterpret_cast<const PF_PixelFloat*>(pixels_.data() +
                                                static_cast<size_t>(y) * def_.rowbytes)[x];
}

// A world of another depth gets the pixel converted, so the call never
// leaves the world half-written or untouched.
template <class Pixel>
void World::FillWith(Pixel p) noexcept {
  // Pixel must be the type of this world's depth; the callers convert first, and the converted
  // type picks the instantiation.
  Pixel* first = reinterpret_cast<Pixel*>(pixels_.data());
  std::fill(first, first + pixels_.size() / sizeof(Pixel), p);
}

void World::Fill(PF_Pixel p) noexcept {
  if (depth_ == Depth::k16) return FillWith(To16(p));
  if (depth_ == Depth::kFloat) return FillWith(ToFloat(p));
  FillWith(p);
}

void World::Fill16(PF_Pixel16 p) noexcept {
  if (depth_ == Depth::k8) return FillWith(To8(p));
  if (depth_ == Depth::kFloat) return FillWith(ToFloat(p));
  FillWith(p);
}

void World::FillFloat(PF_PixelFloat p) noexcept {
  if (depth_ == Depth::k8) return FillWith(To8(p));
  if (depth_ == Depth::k16) return FillWith(To16(p));
  FillWith(p);
}

// Zero bytes read as 0 at the integer depths and as 0.0f in float, so no depth check is needed.
void World::Clear() noexcept { std::fill(pixels_.begin(), pixels_.end(), uint8_t{0}); }

World World::ConvertedTo(Depth depth) const {
  // An empty world comes back empty and keeps its depth, whatever was asked for, since the sizing
  // constructor would refuse 0 x 0.
  if (depth == depth_ || empty()) {
    World copy(*this);
    return copy;
  }
  World out(width(), height(), depth);
  for (int y = 0; y < height(); ++y) {
    for (int x = 0; x < width(); ++x) ConvertPixel(*this, out, x, y);
  }
  return out;
}

World World::Downsampled(int32_t num_x, uint32_t den_x, int32_t num_y, uint32_t den_y) const {
  // The ratios are checked before the empty test, so a bad ratio throws for an empty world too.
  CheckRatio("x", num_x, den_x);
  CheckRatio("y", num_y, den_y);
  if (empty()) return World();
  World out(ReducedSize(width(), num_x, den_x), ReducedSize(height(), num_y, den_y), depth_);
  if (depth_ == Depth::kFloat) {
    BoxFilter<PF_PixelFloat>(*this, out, num_x, den_x, num_y, den_y, &World::AtFloat,
                             &World::AtFloat);
  } else if (depth_ == Depth::k16) {
    BoxFilter<PF_Pixel16>(*this, out, num_x, den_x, num_y, den_y, &World::At16, &World::At16);
  } else {
    BoxFilter<PF_Pixel>(*this, out, num_x, den_x, num_y, den_y, &World::At8, &World::At8);
  }
  return out;
}

bool World::operator==(const World& other) const noexcept {
  // The records are not compared as a whole, since their data pointers differ between equal
  // worlds. Pixels are compared as bytes, so in float worlds 0.0f and -0.0f differ while NaNs with
  // the same bits are equal.
  return width() == other.width() && height() == other.height() && depth_ == other.depth_ &&
         pixels_ == other.pixels_;
}

}  // namespace render_host
