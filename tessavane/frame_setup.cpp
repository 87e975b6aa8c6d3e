// Frame setup: the frame's vector field, one element per pixel of the
// frame's width x height, in a host handle.
#include <cstdint>

#include "commands.h"
#include "plugin_api/support/handles.h"
#include "records.h"

namespace tessavane {

// The element count is worked out in 64 bits; 4 when the field cannot be
// had, the handle field then null.
PF_Err FrameSetup(PF_InData* inData, PF_OutData* outData, PF_ParamDef*[], PF_LayerDef*) {
  plugin_api::DisposePreviousFrame(inData, outData);
  // Every frame has a field, so the field is cleared whatever went before:
  // after a failure it holds nothing.
  outData->frame_data = nullptr;

  const int64_t count = static_cast<int64_t>(inData->width) * inData->height;
  if (count < 0) return PF_Err_OUT_OF_MEMORY;
  const uint64_t bytes = VectorFieldBytes(static_cast<uint64_t>(count));
  if (bytes == 0) return PF_Err_OUT_OF_MEMORY;
  PF_Handle handle = plugin_api::NewBlockHandle(inData, bytes);
  if (handle == nullptr) return PF_Err_OUT_OF_MEMORY;
  *FieldHeader(handle) = VectorFieldHeader{static_cast<uint64_t>(count), 0};
  outData->frame_data = handle;
  return PF_Err_NONE;
}

}  // namespace tessavane
