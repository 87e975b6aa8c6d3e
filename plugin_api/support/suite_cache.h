// The suites of one command: each acquired at its first use, all released
// when the cache goes out of scope, also when an exception leaves.
#pragma once

#include "pf_error.h"
#include "pixel_traits.h"
#include "plugin_api/pf_api.h"

namespace plugin_api {

class SuiteCache {
 public:
  explicit SuiteCache(const SPBasicSuite* basic) noexcept : basic_(basic) {}
  ~SuiteCache() { ReleaseAll(); }
  SuiteCache(const SuiteCache&) = delete;
  SuiteCache& operator=(const SuiteCache&) = delete;

  // Each throws PfError{PF_Err_BAD_CALLBACK_PARAM} when the basic suite is
  // null, the acquisition fails or the host hands back a null suite.
  const PF_Iterate8Suite1& Iterate8() { return Get<PF_Iterate8Suite1>(kIterate8); }
  const PF_Iterate16Suite1& Iterate16() { return Get<PF_Iterate16Suite1>(kIterate16); }
  const PF_IterateFloatSuite1& IterateFloat() { return Get<PF_IterateFloatSuite1>(kIterateFloat); }
  const PF_WorldTransformSuite1& WorldTransform() {
    return Get<PF_WorldTransformSuite1>(kWorldTransform);
  }
  const PF_PathQuerySuite1& PathQuery() { return Get<PF_PathQuerySuite1>(kPathQuery); }
  const PF_PathDataSuite1& PathData() { return Get<PF_PathDataSuite1>(kPathData); }
  const PF_ANSISuite1& Ansi() { return Get<PF_ANSISuite1>(kAnsi); }

  // The iterate suite of a pixel depth.
  template <class Pixel>
  const typename PixelTraits<Pixel>::IterateSuite& Iterate();

  // Releases every suite acquired so far; the cache can be used again.
  void ReleaseAll() noexcept;

 private:
  enum Slot {
    kIterate8,
    kIterate16,
    kIterateFloat,
    kWorldTransform,
    kPathQuery,
    kPathData,
    kAnsi,
    kSlotCount
  };

  template <class Suite>
  const Suite& Get(Slot slot) {
    return *static_cast<const Suite*>(Acquire(slot));
  }
  const void* Acquire(Slot slot);

  const SPBasicSuite* basic_;
  const void* suites_[kSlotCount] = {};
  bool held_[kSlotCount] = {};
};

template <>
inline const PF_Iterate8Suite1& SuiteCache::Iterate<PF_Pixel>() {
  return Iterate8();
}
template <>
inline const PF_Iterate16Suite1& SuiteCache::Iterate<PF_Pixel16>() {
  return Iterate16();
}
template <>
inline const PF_IterateFloatSuite1& SuiteCache::Iterate<PF_PixelFloat>() {
  return IterateFloat();
}

}  // namespace plugin_api
