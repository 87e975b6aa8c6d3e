/*
 * Acquires host suites on first use and remembers them by slot, so later requests skip the host
 * until ReleaseAll hands them back. A missing basic suite or a refusal raises PfError and leaves
 * the slot not held.
 */
#include "suite_cache.h"

namespace plugin_api {
namespace {

struct SuiteName {
  const char* name;
  int32_t version;
};

// Indexed directly by Slot, so the rows must stay in the order of its values.
constexpr SuiteName kNames[] = {
    {kPFIterate8Suite, kPFIterate8SuiteVersion1},
    {kPFIterate16Suite, kPFIterate16SuiteVersion1},
    {kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1},
    {kPFWorldTransformSuite, kPFWorldTransformSuiteVersion1},
    {kPFPathQuerySuite, kPFPathQuerySuiteVersion1},
    {kPFPathDataSuite, kPFPathDataSuiteVersion1},
    {kPFANSISuite, kPFANSISuiteVersion1},
};

}  // namespace

const void* SuiteCache::Acquire(Slot slot) {
  if (held_[slot]) return suites_[slot];
  if (basic_ == nullptr || basic_->AcquireSuite == nullptr) {
    throw PfError{PF_Err_BAD_CALLBACK_PARAM};
  }
  const void* suite = nullptr;
  if (basic_->AcquireSuite(kNames[slot].name, kNames[slot].version, &suite) != kSPNoError) {
    throw PfError{PF_Err_BAD_CALLBACK_PARAM};
  }
  // Acquired, even if null: it is released with the others.
  held_[slot] = true;
  suites_[slot] = suite;
  if (suite == nullptr) throw PfError{PF_Err_BAD_CALLBACK_PARAM};
  return suite;
}

void SuiteCache::ReleaseAll() noexcept {
  for (int slot = kSlotCount - 1; slot >= 0; --slot) {
    if (!held_[slot]) continue;
    // A held slot implies that basic_ passed the null check in Acquire.
    if (basic_->ReleaseSuite != nullptr) {
      basic_->ReleaseSuite(kNames[slot].name, kNames[slot].version);
    }
    // Clearing the flag makes a repeated call do nothing and lets Acquire fetch the suite again.
    held_[slot] = false;
    suites_[slot] = nullptr;
  }
}

}  // namespace plugin_api
