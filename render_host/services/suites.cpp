// SPBasicSuite: the seven suites by exact name and version 1, counted; a
// withheld suite or an injected fault fails the acquisition.
#include <cstring>
#include <string>

#include "service_call.h"
#include "services.h"

namespace render_host::services {
namespace {

const PF_Iterate8Suite1 kIterate8Suite = {Iterate8};
const PF_Iterate16Suite1 kIterate16Suite = {Iterate16};
const PF_IterateFloatSuite1 kIterateFloatSuite = {IterateFloat};
const PF_WorldTransformSuite1 kWorldTransformSuite = {ReservedOperation, ReservedOperation,
                                                      ReservedOperation, Copy, CopyHq};

struct SuiteEntry {
  const char* name;
  int32_t version;
  const void* table;
};

const SuiteEntry* Find(const char* name, int32_t version) noexcept {
  static const SuiteEntry kSuites[] = {
      {kPFIterate8Suite, kPFIterate8SuiteVersion1, &kIterate8Suite},
      {kPFIterate16Suite, kPFIterate16SuiteVersion1, &kIterate16Suite},
      {kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1, &kIterateFloatSuite},
      {kPFWorldTransformSuite, kPFWorldTransformSuiteVersion1, &kWorldTransformSuite},
      {kPFPathQuerySuite, kPFPathQuerySuiteVersion1, &kPathQuerySuite},
      {kPFPathDataSuite, kPFPathDataSuiteVersion1, &kPathDataSuite},
      {kPFANSISuite, kPFANSISuiteVersion1, AnsiSuite()},
  };
  if (name == nullptr) return nullptr;
  for (const SuiteEntry& e : kSuites) {
    if (e.version == version && std::strcmp(e.name, name) == 0) return &e;
  }
  return nullptr;
}

}  // namespace

// Both calls are logged with the suite's name, for call-order tests. Without
// a current instance a suite is still handed out, uncounted.
SPErr AcquireSuite(const char* name, int32_t version, const void** suite) noexcept {
  Context* ctx = Current();
  if (suite != nullptr) *suite = nullptr;
  const ServiceCall call = StartCall(ctx, "AcquireSuite", version, 0, name ? name : "(null)");
  if (call.injected) return call.fault != 0 ? call.fault : kSPSuiteNotFoundError;
  if (suite == nullptr) return kSPSuiteNotFoundError;
  const SuiteEntry* entry = Find(name, version);
  if (entry == nullptr) return kSPSuiteNotFoundError;
  if (ctx != nullptr) {
    if (ctx->accounting.Withheld(name)) return kSPSuiteNotFoundError;
    try {
      ++ctx->suitesHeld[entry->name];
    } catch (...) {
      return kSPSuiteNotFoundError;
    }
    ctx->accounting.suites.fetch_add(1);
  }
  *suite = entry->table;
  return kSPNoError;
}

SPErr ReleaseSuite(const char* name, int32_t version) noexcept {
  Context* ctx = Current();
  // A release is never failed: the suite goes back either way.
  StartCall(ctx, "ReleaseSuite", version, 0, name ? name : "(null)");
  const SuiteEntry* entry = Find(name, version);
  if (entry == nullptr) return kSPSuiteNotFoundError;
  if (ctx == nullptr) return kSPNoError;
  auto it = ctx->suitesHeld.find(entry->name);
  // Releasing what was not acquired is the caller's error; the count stays.
  if (it == ctx->suitesHeld.end() || it->second == 0) return kSPSuiteNotFoundError;
  --it->second;
  ctx->accounting.suites.fetch_sub(1);
  return kSPNoError;
}

}  // namespace render_host::services
