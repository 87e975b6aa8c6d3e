// The two GEGL operations, fxhost:tessavane and fxhost:orrelin: composers
// whose `input` is the layer and whose `aux` is the Map Layer (the layer
// itself when nothing is connected), each driving one effect instance of
// its own through the render host, as `fxhost render` drives it.
//
// Each render is of the whole input at once, the map's gradient and the
// displacement reaching beyond any region asked for: the whole input is
// required and cached, and one call renders it, on the effect's workers
// (as many as GEGL's "threads" setting). GEGL's own threads do not split
// the call. Pixels are exchanged at the depth of the input: u8 formats in
// 8-bit worlds, every other in 16-bit worlds, each converted once.
//
// A failure (path data that does not parse, a missing effect module, the
// effect failing) copies the input to the output and is told once per
// operation object and cause through g_warning.
#pragma once

#include <glib-object.h>

namespace gegl {

// Registers both operations' types with GEGL's module. Loads the effect
// modules the first time; an effect that cannot be loaded still gets its
// operation, which copies and says why. Throws std::bad_alloc only.
void RegisterOperations(GTypeModule* module);

}  // namespace gegl
