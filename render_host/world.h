// Worlds owned by the host: straight ARGB pixels, 8 or 16 bits deep or
// scene-linear float.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "plugin_api/pf_pixels.h"

namespace render_host {

enum class Depth { k8, k16, kFloat };

// The world flags of a depth, and the depth the flags of a world give
// (inline: services check them per call).
constexpr int32_t WorldFlags(Depth depth) noexcept {
  return depth == Depth::k16 ? PF_WorldFlag_DEEP : depth == Depth::kFloat ? PF_WorldFlag_FLOAT : 0;
}
constexpr Depth DepthOfFlags(int32_t worldFlags) noexcept {
  if (worldFlags & PF_WorldFlag_FLOAT) return Depth::kFloat;
  return (worldFlags & PF_WorldFlag_DEEP) ? Depth::k16 : Depth::k8;
}
constexpr size_t PixelBytes(Depth depth) noexcept {
  return depth == Depth::k16      ? sizeof(PF_Pixel16)
         : depth == Depth::kFloat ? sizeof(PF_PixelFloat)
                                  : sizeof(PF_Pixel);
}

constexpr int kMaxWorldSide = 30000;

// Pixel storage from calloc, its elements not written when made: large
// blocks come zeroed from the system and cost memory only where touched,
// so a world filled from a file that turns out truncated has cost the rows
// read, not the whole frame.
template <typename T>
struct ZeroedAllocator {
  using value_type = T;
  ZeroedAllocator() = default;
  template <typename U>
  ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (void* p = std::calloc(n, sizeof(T))) return static_cast<T*>(p);
    throw std::bad_alloc();
  }
  void deallocate(T* p, size_t) noexcept { std::free(p); }
  // Value-initialisation left to calloc's zeros.
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const ZeroedAllocator<U>&) const noexcept {
    return true;
  }
};

class World {
 public:
  World() = default;
  // Throws HostError(kBadWorld) for an empty world or a side over 30000.
  // Pixels start transparent black.
  World(int width, int height, Depth depth);
  World(const World& other);
  World& operator=(const World& other);
  World(World&& other) noexcept;
  World& operator=(World&& other) noexcept;

  int width() const noexcept { return def_.width; }
  int height() const noexcept { return def_.height; }
  Depth depth() const noexcept { return depth_; }
  bool empty() const noexcept { return pixels_.empty(); }

  PF_Pixel& At8(int x, int y) noexcept;
  const PF_Pixel& At8(int x, int y) const noexcept;
  PF_Pixel16& At16(int x, int y) noexcept;
  const PF_Pixel16& At16(int x, int y) const noexcept;
  PF_PixelFloat& AtFloat(int x, int y) noexcept;
  const PF_PixelFloat& AtFloat(int x, int y) const noexcept;

  // Each fills a world of its own depth; another depth gets the pixel
  // converted as ConvertedTo converts it.
  void Fill(PF_Pixel p) noexcept;
  void Fill16(PF_Pixel16 p) noexcept;
  void FillFloat(PF_PixelFloat p) noexcept;
  void Clear() noexcept;  // transparent black, any depth

  // The record handed to plug-ins; its `data` points into this world.
  PF_LayerDef* def() noexcept { return &def_; }
  const PF_LayerDef* def() const noexcept { return &def_; }

  // 8 -> 16: (c * 32768 + 127) / 255; 16 -> 8: (c * 255 + 16384) / 32768.
  // To float: c / 255 or c / 32768 (exact for 16 bits). From float: clamped
  // to 0..1 (NaN as 0) and rounded to the nearest level.
  World ConvertedTo(Depth depth) const;
  // Box-filtered to ceil(width * num_x / den_x) x ceil(height * num_y / den_y),
  // as a host renders at reduced resolution. num <= den. Integer channels
  // round the mean to nearest; float ones keep it.
  World Downsampled(int32_t num_x, uint32_t den_x, int32_t num_y, uint32_t den_y) const;

  bool operator==(const World& other) const noexcept;

 private:
  void Rebind() noexcept;
  template <class Pixel>
  void FillWith(Pixel p) noexcept;

  Depth depth_ = Depth::k8;
  std::vector<uint8_t, ZeroedAllocator<uint8_t>> pixels_;
  PF_LayerDef def_{};
};

// A side of `size` pixels at the reduced resolution num/den (num <= den):
// ceil(size * num / den), as Downsampled sizes its world.
int ReducedSize(int size, int32_t num, uint32_t den) noexcept;

}  // namespace render_host
