// numpy images to and from worlds, row by row on the caller's thread count.
#include "python/src/array_world.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <bit>
#include <cstring>

// Only the inline conversions, which image files use too; nothing is linked.
#include "media/image_file.h"

namespace python {
namespace {

// Rows [0, height) in bands, serially or on a pool of `threads`.
template <class Body>
void ForRows(int height, int threads, const Body& body) {
  // One call covers all rows when one thread is asked for or the image is short: 63 rows run here,
  // 64 may be split. A height of 0 gives the body an empty range.
  if (threads == 1 || height < 64) {
    body(0, height);
    return;
  }
  // Bands run at the same time through one shared body, so a body may write only to the rows it is
  // given. A band of 16 rows or fewer is not split again, and parallel_for returns once every band
  // is done, which keeps the captured references valid.
  auto run = [&] {
    oneapi::tbb::parallel_for(
        oneapi::tbb::blocked_range<int>(0, height, 16),
        [&](const oneapi::tbb::blocked_range<int>& r) { body(r.begin(), r.end()); });
  };
  if (threads == 0) {
    run();
  } else {
    oneapi::tbb::task_arena arena(threads);
    arena.execute(run);
  }
}

template <class T>
T Channel(const uint8_t* p) noexcept {
  T value;
  std::memcpy(&value, p, sizeof value);  // numpy allows unaligned views
  return value;
}

template <class T>
void Store(uint8_t* p, T value) noexcept {
  std::memcpy(p, &value, sizeof value);
}

// One source channel type into one world depth, with `convert` per channel
// and `opaque` for images without alpha.
template <class Source, class Pixel, class Convert>
void Fill(const ImageView& view, render_host::World& world, int threads, Convert convert,
          decltype(Pixel{}.alpha) opaque) {
  const ptrdiff_t cs = view.channelStride;
  const bool grey = view.channels <= 2;
  // Two-byte RGBA samples side by side give cs = 2, so green, blue and alpha lie 2, 4 and 6 bytes
  // past red; grey with alpha gives 0, 0 and 2.
  const bool alpha = view.channels == 2 || view.channels == 4;
  // Where each colour and alpha are, in channel strides: grey is all three.
  const ptrdiff_t g = grey ? 0 : cs, b = grey ? 0 : 2 * cs, a = grey ? cs : 3 * cs;
  ForRows(view.height, threads, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* row = view.data + y * view.rowStride;
      // Widening y first keeps the row product from overflowing int on a large world. The step is
      // rowbytes, not the width, so rows may have padding.
      Pixel* out = reinterpret_cast<Pixel*>(static_cast<char*>(world.def()->data) +
                                            static_cast<ptrdiff_t>(y) * world.def()->rowbytes);
      for (int x = 0; x < view.width; ++x) {
        const uint8_t* p = row + x * view.pixelStride;
        Pixel& o = out[x];
        o.red = convert(Channel<Source>(p));
        o.green = convert(Channel<Source>(p + g));
        o.blue = convert(Channel<Source>(p + b));
        // The offset a is computed for every image but read only when there is an alpha channel.
        // opaque is already in world units and skips convert.
        o.alpha = alpha ? convert(Channel<Source>(p + a)) : opaque;
      }
    }
  });
}

// Fill's reverse. Target has to match the view's channel type, since it alone sets how many bytes
// each Store writes.
template <class Target, class Pixel, class Convert>
void Drain(const render_host::World& world, const ImageView& view, int threads, Convert convert) {
  const ptrdiff_t cs = view.channelStride;
  const bool grey = view.channels <= 2;
  const bool alpha = view.channels == 2 || view.channels == 4;
  ForRows(view.height, threads, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* row = view.data + y * view.rowStride;
      const Pixel* in =
          reinterpret_cast<const Pixel*>(static_cast<const char*>(world.def()->data) +
                                         static_cast<ptrdiff_t>(y) * world.def()->rowbytes);
      for (int x = 0; x < view.width; ++x) {
        uint8_t* p = row + x * view.pixelStride;
        const Pixel& i = in[x];
        Store<Target>(p, convert(i.red));
        // Alpha is the second channel here, one stride after grey; the continue keeps green and
        // blue from being written beyond the pixel's channels.
        if (grey) {
          if (alpha) Store<Target>(p + cs, convert(i.alpha));
          continue;
        }
        Store<Target>(p + cs, convert(i.green));
        Store<Target>(p + 2 * cs, convert(i.blue));
        if (alpha) Store<Target>(p + 3 * cs, convert(i.alpha));
      }
    }
  });
}

// RGBA bytes to ARGB and back are one rotation of each pixel's 32-bit word
// (on a little-endian machine, R is the low byte).
bool PackedRgba8(const ImageView& view) {
  // The row stride is not part of the test, because the fast loops still step by it: padded and
  // bottom-up images qualify. Reversed channels (stride -1) do not and go channel by channel.
  return view.depth == render_host::Depth::k8 && view.channels == 4 && view.pixelStride == 4 &&
         view.channelStride == 1;
}

float Same(float c) noexcept { return c; }

uint32_t Load32(const uint8_t* p) noexcept {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

// Float on either side is settled first, then packed RGBA bytes, then the integer pairs, so each
// stage relies on the earlier ones having returned.
void ViewToWorld(const ImageView& view, render_host::World& world, int threads) {
  using render_host::Depth;
  if (view.depth == Depth::kFloat || world.depth() == Depth::kFloat) {
    if (world.depth() != Depth::kFloat) {
      // Through a float world, which clamps and rounds as the host does.
      render_host::World f(world.width(), world.height(), Depth::kFloat);
      ViewToWorld(view, f, threads);
      world = f.ConvertedTo(world.depth());
    } else if (view.depth == Depth::kFloat) {
      Fill<float, PF_PixelFloat>(view, world, threads, Same, 1.0f);
    } else if (view.depth == Depth::k16) {
      Fill<uint16_t, PF_PixelFloat>(
          view, world, threads, [](uint16_t c) { return static_cast<float>(c / 65535.0); }, 1.0f);
    } else {
      Fill<uint8_t, PF_PixelFloat>(
          view, world, threads, [](uint8_t c) { return static_cast<float>(c / 255.0); }, 1.0f);
    }
    return;
  }
  const bool eight = world.depth() == render_host::Depth::k8;
  // The rotations here and in WorldToView hold only when the low byte comes first in memory, so a
  // big-endian build stops here.
  static_assert(std::endian::native == std::endian::little);
  if (eight && PackedRgba8(view)) {
    ForRows(view.height, threads, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = view.data + y * view.rowStride;
        uint8_t* out = static_cast<uint8_t*>(world.def()->data) +
                       static_cast<ptrdiff_t>(y) * world.def()->rowbytes;
        for (int x = 0; x < view.width; ++x) {
          // Bytes 11 22 33 44 (R G B A, in hex) load as 0x44332211; rotated left by 8 that is
          // 0x33221144, stored as 44 11 22 33, which is A R G B.
          const uint32_t argb = std::rotl(Load32(row + 4 * static_cast<ptrdiff_t>(x)), 8);
          std::memcpy(out + 4 * static_cast<ptrdiff_t>(x), &argb, 4);
        }
      }
    });
    return;
  }
  if (view.depth == Depth::k8) {
    if (eight) {
      Fill<uint8_t, PF_Pixel>(
          view, world, threads, [](uint8_t c) { return c; }, uint8_t{255});
    } else {
      Fill<uint8_t, PF_Pixel16>(view, world, threads, media::File8ToWorld16, uint16_t{32768});
    }
  } else if (eight) {
    // Rounds to nearest: 128 gives 65407 / 65535 = 0 and 129 gives 65662 / 65535 = 1. The largest
    // sum, 16744192, fits in 32 bits and gives 255.
    Fill<uint16_t, PF_Pixel>(
        view, world, threads,
        [](uint16_t c) { return static_cast<uint8_t>((uint32_t{c} * 255u + 32767u) / 65535u); },
        uint8_t{255});
  } else {
    Fill<uint16_t, PF_Pixel16>(view, world, threads, media::File16ToWorld, uint16_t{32768});
  }
}

void WorldToView(const render_host::World& world, const ImageView& view, int threads) {
  using render_host::Depth;
  if (view.depth == Depth::kFloat) {
    if (world.depth() == Depth::kFloat) {
      Drain<float, PF_PixelFloat>(world, view, threads, Same);
    } else if (world.depth() == Depth::k16) {
      Drain<float, PF_Pixel16>(world, view, threads,
                               [](uint16_t c) { return static_cast<float>(c) / 32768.0f; });
    } else {
      Drain<float, PF_Pixel>(world, view, threads,
                             [](uint8_t c) { return static_cast<float>(c / 255.0); });
    }
    return;
  }
  if (world.depth() == Depth::kFloat) {
    // Only integer views get this far, so the converted world is an integer one and the second
    // call goes on past this test. The temporary lives until that call returns.
    WorldToView(world.ConvertedTo(view.depth), view, threads);
    return;
  }
  if (world.depth() == render_host::Depth::k8 && PackedRgba8(view)) {
    ForRows(view.height, threads, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        const uint8_t* in = static_cast<const uint8_t*>(world.def()->data) +
                            static_cast<ptrdiff_t>(y) * world.def()->rowbytes;
        uint8_t* row = view.data + y * view.rowStride;
        for (int x = 0; x < view.width; ++x) {
          const uint32_t rgba = std::rotr(Load32(in + 4 * static_cast<ptrdiff_t>(x)), 8);
          std::memcpy(row + 4 * static_cast<ptrdiff_t>(x), &rgba, 4);
        }
      }
    });
    return;
  }
  // From here the world's depth alone decides the channel size written, one byte or two, so the
  // view must have that depth too.
  if (world.depth() == render_host::Depth::k8) {
    Drain<uint8_t, PF_Pixel>(world, view, threads, [](uint8_t c) { return c; });
  } else {
    Drain<uint16_t, PF_Pixel16>(world, view, threads, media::WorldToFile16);
  }
}

}  // namespace python
