// The string table and its lookup, both exported beside the entry point.
#include "string_table.h"

#include <cstddef>

#include "host/support/plugin_export.h"

namespace path_displace {
namespace {

template <std::size_t N>
constexpr TableString Entry(StringId id, const char (&text)[N]) {
  static_assert(N <= kStrTextSize, "a table text must fit its 256 bytes with its NUL");
  TableString entry{};
  entry.index = static_cast<uint64_t>(id);
  for (std::size_t i = 0; i < N; ++i) entry.str[i] = text[i];
  return entry;
}

}  // namespace
}  // namespace path_displace

// Each entry is made from its id; the check below refuses a table whose
// entries are not at their ids' positions.
PF_EXPORT constexpr path_displace::TableString g_strs[path_displace::kStrCount] = {
    path_displace::Entry(path_displace::kStrNone, ""),
    path_displace::Entry(path_displace::kStrName, path_displace::kEffectNameText),
    path_displace::Entry(path_displace::kStrDescription, path_displace::kDescriptionText),
    path_displace::Entry(path_displace::kStrPath, "Path"),
    path_displace::Entry(path_displace::kStrMapLayer, "Map Layer"),
    path_displace::Entry(path_displace::kStrAmount, "Displacement Amount"),
    path_displace::Entry(path_displace::kStrMapBehaviour, "Map Behaviour"),
    path_displace::Entry(path_displace::kStrMapTimeScale, "Map Time Scale"),
    path_displace::Entry(path_displace::kStrLayerTiling, "Layer Tiling"),
    path_displace::Entry(path_displace::kStrPathBehaviour, "Path Behaviour"),
    path_displace::Entry(path_displace::kStrAllDependencies, "All Dependencies requested."),
    path_displace::Entry(path_displace::kStrMissingDependencies, "Missing Dependencies requested."),
    path_displace::Entry(path_displace::kStrSuiteLoadError, "Error loading suite."),
    path_displace::Entry(path_displace::kStrSuiteReleaseError, "Error releasing suite."),
};

namespace path_displace {
namespace {

constexpr bool EveryEntryAtItsId() {
  for (int32_t id = 0; id < kStrCount; ++id) {
    if (g_strs[id].index != static_cast<uint64_t>(id)) return false;
    if (id != kStrNone && g_strs[id].str[0] == '\0') return false;  // a missing entry
  }
  return true;
}
static_assert(EveryEntryAtItsId());

}  // namespace
}  // namespace path_displace

PF_EXPORT const char* GetStringPtr(int32_t id) {
  // An id outside the table must not read past it.
  if (id < 0 || id >= path_displace::kStrCount) id = path_displace::kStrNone;
  return g_strs[id].str;
}
