// The string table and its lookup, both exported beside the entry point.
#include "string_table.h"

#include <cstddef>

#include "plugin_api/support/plugin_export.h"

namespace orrelin {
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
}  // namespace orrelin

// Each entry is made from its id; the check below refuses a table whose
// entries are not at their ids' positions.
PF_EXPORT constexpr orrelin::TableString g_strs[orrelin::kStrCount] = {
    orrelin::Entry(orrelin::kStrNone, ""),
    orrelin::Entry(orrelin::kStrName, orrelin::kEffectNameText),
    orrelin::Entry(orrelin::kStrDescription, orrelin::kDescriptionText),
    orrelin::Entry(orrelin::kStrPath, "Path"),
    orrelin::Entry(orrelin::kStrMapLayer, "Map Layer"),
    orrelin::Entry(orrelin::kStrAmount, "Displacement Amount"),
    orrelin::Entry(orrelin::kStrMapBehaviour, "Map Behaviour"),
    orrelin::Entry(orrelin::kStrMapTimeScale, "Map Time Scale"),
    orrelin::Entry(orrelin::kStrLayerTiling, "Layer Tiling"),
    orrelin::Entry(orrelin::kStrPathBehaviour, "Path Behaviour"),
    orrelin::Entry(orrelin::kStrAllDependencies, "All Dependencies requested."),
    orrelin::Entry(orrelin::kStrMissingDependencies, "Missing Dependencies requested."),
    orrelin::Entry(orrelin::kStrSuiteLoadError, "Error loading suite."),
    orrelin::Entry(orrelin::kStrSuiteReleaseError, "Error releasing suite."),
};

namespace orrelin {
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
}  // namespace orrelin

PF_EXPORT const char* GetStringPtr(int32_t id) {
  // An id outside the table must not read past it.
  if (id < 0 || id >= orrelin::kStrCount) id = orrelin::kStrNone;
  return g_strs[id].str;
}
