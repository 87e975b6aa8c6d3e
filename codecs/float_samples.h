// Samples as floats the way OpenImageIO's conversion made them, for readers
// asked for floats (premultiplied files): integers times the reciprocal of
// their maximum. (Halves convert exactly; Imath does that, where needed.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/image_codec.h"

namespace codecs {

// `count` samples of `from` (uint8 or uint16) to floats.
inline void IntegersToFloat(media::SampleType from, const void* samples, size_t count, float* out) {
  switch (from) {
    case media::SampleType::kUint8: {
      const auto* s = static_cast<const uint8_t*>(samples);
      for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(s[i]) * (1.0f / 255.0f);
      break;
    }
    case media::SampleType::kUint16: {
      const auto* s = static_cast<const uint16_t*>(samples);
      for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(s[i]) * (1.0f / 65535.0f);
      break;
    }
    case media::SampleType::kHalf:
    case media::SampleType::kFloat:
      break;
  }
}

inline size_t SampleBytes(media::SampleType type) {
  return type == media::SampleType::kUint8 ? 1 : type == media::SampleType::kFloat ? 4 : 2;
}

}  // namespace codecs
