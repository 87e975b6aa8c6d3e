// The string table and its lookup, both exported beside the entry point.
#include "string_table.h"

#include <cstddef>

#include "host/support/plugin_export.h"

namespace orrelin {
namespace {

template <std::size_t N>
constexpr TableString Entry(uint64_t index, const char (&text)[N]) {
  static_assert(N <= kStrTextSize, "a table text must fit its 256 bytes with its NUL");
  TableString entry{};
  entry.index = index;
  for (std::size_t i = 0; i < N; ++i) entry.str[i] = text[i];
  return entry;
}

}  // namespace
}  // namespace orrelin

PF_EXPORT const orrelin::TableString g_strs[orrelin::kStrCount] = {
    orrelin::Entry(0, ""),
    orrelin::Entry(1, orrelin::kEffectNameText),
    orrelin::Entry(2, orrelin::kDescriptionText),
    orrelin::Entry(3, "Path"),
    orrelin::Entry(4, "Map Layer"),
    orrelin::Entry(5, "Displacement Amount"),
    orrelin::Entry(6, "Map Behaviour"),
    orrelin::Entry(7, "Map Time Scale"),
    orrelin::Entry(8, "Layer Tiling"),
    orrelin::Entry(9, "Path Behaviour"),
    orrelin::Entry(10, "All Dependencies requested."),
    orrelin::Entry(11, "Missing Dependencies requested."),
    orrelin::Entry(12, "Error loading suite."),
    orrelin::Entry(13, "Error releasing suite."),
};

PF_EXPORT const char* GetStringPtr(int32_t id) {
  // An id outside the table must not read past it.
  if (id < 0 || id >= orrelin::kStrCount) id = orrelin::kStrNone;
  return g_strs[id].str;
}
