// SPBasicSuite: the six suites by exact name and version 1, counted; a
// withheld suite or an injected fault fails the acquisition.
#include <cstring>
#include <string>

#include "services.h"

namespace fx::services {
namespace {

const PF_Iterate8Suite1 kIterate8Suite = {Iterate8};
const PF_Iterate16Suite1 kIterate16Suite = {Iterate16};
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

// Logs the call with the suite's name, for call-order tests.
void LogSuiteCall(Context* ctx, const char* service, const char* name, int32_t version) noexcept {
  if (ctx == nullptr || !ctx->accounting.Armed()) return;
  try {
    ctx->accounting.Log((std::string(service) + " " + (name ? name : "(null)")).c_str(), version);
  } catch (...) {
  }
}

}  // namespace

SPErr AcquireSuite(const char* name, int32_t version, const void** suite) noexcept {
  Context* ctx = Current();
  if (suite != nullptr) *suite = nullptr;
  PF_Err code = PF_Err_NONE;
  const bool fail = ctx != nullptr && ctx->accounting.Count("AcquireSuite", &code);
  LogSuiteCall(ctx, "AcquireSuite", name, version);
  if (fail) return code != 0 ? code : kSPSuiteNotFoundError;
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
  if (ctx != nullptr) ctx->accounting.Count("ReleaseSuite", nullptr);
  LogSuiteCall(ctx, "ReleaseSuite", name, version);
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

}  // namespace fx::services
