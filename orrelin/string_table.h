// The exported string table: parameter names, the effect name and its
// description, looked up by id.
#pragma once

#include <cstdint>

namespace orrelin {

enum StringId : int32_t {
  kStrNone = 0,
  kStrName = 1,
  kStrDescription = 2,
  kStrPath = 3,
  kStrMapLayer = 4,
  kStrAmount = 5,
  kStrMapBehaviour = 6,
  kStrMapTimeScale = 7,
  kStrLayerTiling = 8,
  kStrPathBehaviour = 9,
  kStrAllDependencies = 10,
  kStrMissingDependencies = 11,
  kStrSuiteLoadError = 12,
  kStrSuiteReleaseError = 13,
  kStrCount = 14,
};

constexpr int kStrTextSize = 256;

struct TableString {
  uint64_t index;
  char str[kStrTextSize];
};

inline constexpr char kEffectNameText[] = "Orrelin";
inline constexpr char kDescriptionText[] =
    "Quabbet.\rCopyright 2026 The Quabbet developers.\r\rhttps://quabbet.example/orrelin";

}  // namespace orrelin

extern "C" {
extern const orrelin::TableString g_strs[orrelin::kStrCount];
// The text of entry `id`; the empty entry 0 for an id outside the table.
const char* GetStringPtr(int32_t id);
}
