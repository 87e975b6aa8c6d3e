// checkout_param, checkin_param and add_param, and the values handed in.
#include <algorithm>
#include <cstring>
#include <string>

#include "plugin_api/support/fixed_point.h"
#include "service_call.h"
#include "services.h"

namespace render_host::services {
namespace {

// AddParam turns down a type outside this list, so a slot it appends has a type that ParamValue
// can interpret.
bool KnownType(PF_ParamType type) noexcept {
  switch (type) {
    case PF_Param_LAYER:
    case PF_Param_ANGLE:
    case PF_Param_CHECKBOX:
    case PF_Param_POINT:
    case PF_Param_POPUP:
    case PF_Param_FLOAT_SLIDER:
    case PF_Param_PATH:
    case PF_Param_GROUP_START:
    case PF_Param_GROUP_END:
      return true;
    default:
      return false;
  }
}

// A zero denominator counts as no scaling, which avoids the division; 1/2 gives 0.5.
double Factor(PF_RationalScale s) noexcept {
  return s.den == 0 ? 1.0 : static_cast<double>(s.num) / static_cast<double>(s.den);
}

// Compares numerator with denominator on each axis, so 2/2 is full resolution just as 1/1 is.
bool FullResolution(const Context& ctx) noexcept {
  return ctx.downsampleX.num == static_cast<int32_t>(ctx.downsampleX.den) &&
         ctx.downsampleY.num == static_cast<int32_t>(ctx.downsampleY.den);
}

// A default percentage of the layer as fixed-point pixels, in 64-bit
// integers: trunc(percent_fixed * side / 100).
PF_Fixed PercentOf(PF_Fixed percent, int32_t side) noexcept {
  // Widened first because the product outgrows 32 bits: 50 percent is 3276800 in 16.16, and on a
  // side of 1920 it gives 62914560, which is 960 pixels.
  const int64_t v = static_cast<int64_t>(percent) * side / 100;
  // Large sides can leave the 16.16 range: 100 percent of 40000 pixels would be 2621440000, above
  // INT32_MAX, so it saturates instead of wrapping negative.
  return static_cast<PF_Fixed>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Records the first misuse of add_param for the constructor's error.
void Misuse(Context* ctx, const std::string& what) noexcept {
  if (!ctx->registrationError.empty()) return;
  // Building the text may throw and this function is noexcept; the message is then lost, but
  // AddParam still returns its error code.
  try {
    ctx->registrationError =
        "add_param call " + std::to_string(ctx->slots.size() + 1) + ": " + what;
  } catch (...) {
  }
}

}  // namespace

// The record is a copy but its data pointer is not: the caller must keep the world alive for as
// long as the record is used. CheckoutParam does so through its checkout entry.
PF_LayerDef LayerDef(const World* world, Depth depth) noexcept {
  if (world != nullptr && !world->empty()) return *world->def();
  PF_LayerDef def{};
  def.world_flags = depth == Depth::k16 ? PF_WorldFlag_DEEP : 0;
  return def;
}

// Returns the pixels bound to a layer parameter, or null for none. A bound world is brought to the
// render's depth and scale, and the slot is taken non-const because it caches that result.
std::shared_ptr<const World> LayerWorld(const Context& ctx, ParamSlot& slot) {
  LayerBinding binding = slot.layer;
  // An unset binding falls back on what the plug-in declared: its own input for
  // PF_LayerDefault_MYSELF, otherwise no layer.
  if (binding == LayerBinding::kDefault) {
    binding = slot.def.u.layer.dephault == PF_LayerDefault_MYSELF ? LayerBinding::kSelf
                                                                  : LayerBinding::kNone;
  }
  switch (binding) {
    case LayerBinding::kSelf:
      return ctx.renderInput;
    case LayerBinding::kWorld: {
      if (slot.layerWorld == nullptr || slot.layerWorld->empty()) return nullptr;
      std::shared_ptr<const World> world = slot.layerWorld;
      const bool converted = world->depth() != ctx.renderDepth;
      if (!converted && FullResolution(ctx)) return world;
      auto same = [](PF_RationalScale a, PF_RationalScale b) {
        return a.num == b.num && a.den == b.den;
      };
      // The cached copy counts only for the same source world, depth and both scales. If the
      // earlier source is gone, lock() gives null and cannot match, even if a new world reuses its
      // address.
      if (slot.prepared != nullptr && slot.preparedFrom.lock() == world &&
          slot.preparedDepth == ctx.renderDepth && same(slot.preparedX, ctx.downsampleX) &&
          same(slot.preparedY, ctx.downsampleY)) {
        return slot.prepared;
      }
      // Depth comes first, so the downsampling below already works on pixels of the render's
      // depth.
      if (converted) world = std::make_shared<const World>(world->ConvertedTo(ctx.renderDepth));
      if (!FullResolution(ctx)) {
        world = std::make_shared<const World>(world->Downsampled(
            ctx.downsampleX.num, ctx.downsampleX.den, ctx.downsampleY.num, ctx.downsampleY.den));
      }
      // The key is the bound world, not `world`, which now names the result. The cache is written
      // after the steps that can throw, so a failure leaves the earlier entry consistent.
      slot.preparedFrom = slot.layerWorld;
      slot.preparedDepth = ctx.renderDepth;
      slot.preparedX = ctx.downsampleX;
      slot.preparedY = ctx.downsampleY;
      slot.prepared = world;
      return world;
    }
    default:
      return nullptr;
  }
}

PF_ParamDef ParamValue(const Context& ctx, const ParamSlot& slot, int32_t width,
                       int32_t height) noexcept {
  PF_ParamDef def = slot.def;
  switch (def.param_type) {
    case PF_Param_FLOAT_SLIDER: {
      PF_FloatSliderDef& f = def.u.floatSlider;
      // std::clamp needs ordered bounds, so with an inverted range the value passes through
      // unchanged.
      if (f.valid_min <= f.valid_max)
        f.value = std::clamp<double>(f.value, f.valid_min, f.valid_max);
      break;
    }
    case PF_Param_POINT: {
      PF_PointDef& p = def.u.point;
      if (slot.pointSet && slot.pointPercent) {
        // As a default percentage is: of the layer at the render's size.
        p.x_value = PercentOf(plugin_api::FixedFromPixels(slot.pointX), width);
        p.y_value = PercentOf(plugin_api::FixedFromPixels(slot.pointY), height);
      } else if (slot.pointSet) {
        // Set in full-resolution pixels; the render may be reduced.
        p.x_value = plugin_api::FixedFromPixels(slot.pointX * Factor(ctx.downsampleX));
        // At a downsample of 1/2, a point set at 200 becomes 100.
        p.y_value = plugin_api::FixedFromPixels(slot.pointY * Factor(ctx.downsampleY));
      } else {
        // The declared defaults are already fixed-point percentages, so they need no
        // FixedFromPixels.
        p.x_value = PercentOf(p.x_dephault, width);
        p.y_value = PercentOf(p.y_dephault, height);
      }
      break;
    }
    case PF_Param_POPUP:
      // Borrowed from the slot, so the pointer holds only while the slot stays in place and its
      // string is unchanged.
      def.u.popup.names = slot.names.c_str();
      break;
    case PF_Param_CHECKBOX:
      def.u.checkbox.label = slot.label.c_str();
      break;
    case PF_Param_LAYER: {
      // The rest of the layer record is cleared and only the default is carried over;
      // CheckoutParam fills in the pixels from LayerWorld.
      const int32_t dephault = def.u.layer.dephault;
      def.u.layer = PF_LayerDef{};
      def.u.layer.dephault = dephault;
      def.u.layer.world_flags = ctx.renderDepth == Depth::k16 ? PF_WorldFlag_DEEP : 0;
      break;
    }
    default:
      break;
  }
  return def;
}

PF_Err CheckoutParam(PF_ProgPtr ref, int32_t index, int32_t what_time, int32_t, uint32_t,
                     PF_ParamDef* param) noexcept {
  const ServiceCall call = StartCall(ref, "checkout_param", index, what_time);
  // Only a missing instance returns here. An injected failure goes on, so that the caller's record
  // can be cleared first.
  if (call.ctx == nullptr) return call.Refusal();
  Context* const ctx = call.ctx;
  if (!Present(param)) return call.injected ? call.fault : PF_Err_BAD_CALLBACK_PARAM;
  if (call.injected) {
    *param = PF_ParamDef{};
    return call.fault;
  }
  // Index 0 is the input layer and slots count from 1, so with three slots 0 to 3 are valid and 4
  // is refused.
  if (index < 0 || static_cast<size_t>(index) > ctx->slots.size()) {
    *param = PF_ParamDef{};
    return PF_Err_INVALID_INDEX;
  }
  const PF_Err err = GuardService([&] {
    std::shared_ptr<const World> world;
    PF_ParamDef value{};
    if (index == 0) {
      world = ctx->renderInput;
      value.param_type = PF_Param_LAYER;
      value.u.layer = LayerDef(world.get(), ctx->renderDepth);
    } else {
      ParamSlot& slot = ctx->slots[static_cast<size_t>(index - 1)];
      value = ParamValue(*ctx, slot, ctx->renderWidth, ctx->renderHeight);
      if (value.param_type == PF_Param_LAYER) {
        world = LayerWorld(*ctx, slot);
        // LayerDef replaces the whole layer record, so the default is saved and put back.
        const int32_t dephault = value.u.layer.dephault;
        value.u.layer = LayerDef(world.get(), ctx->renderDepth);
        value.u.layer.dephault = dephault;
      }
    }
    // The entry shares ownership of the world, keeping the pixels behind the record alive until
    // checkin. It comes before the count because push_back may throw, and a failed checkout must
    // not be counted.
    ctx->paramCheckouts.push_back(ParamCheckout{param, std::move(world)});
    *param = value;
    ctx->accounting.paramCheckouts.fetch_add(1);
    return PF_Err_NONE;
  });
  if (err != PF_Err_NONE) *param = PF_ParamDef{};
  return err;
}

PF_Err CheckinParam(PF_ProgPtr ref, PF_ParamDef* param) noexcept {
  const ServiceCall call = StartCall(ref, "checkin_param");
  if (call.ctx == nullptr) return call.Refusal();
  // An injected failure still takes the record back: the caller cannot retry.
  auto& out = call.ctx->paramCheckouts;
  // Searched from the newest, so a record checked out twice gives back its latest checkout first.
  auto it = std::find_if(out.rbegin(), out.rend(),
                         [&](const ParamCheckout& c) { return c.record == param; });
  if (it == out.rend()) return call.injected ? call.fault : PF_Err_BAD_CALLBACK_PARAM;
  // A reverse iterator's base() lies one past its element, so stepping on once yields the forward
  // iterator to the entry itself. Erasing it drops that entry's hold on the world.
  out.erase(std::next(it).base());
  call.ctx->accounting.paramCheckouts.fetch_sub(1);
  return call.Refusal();
}

PF_Err AddParam(PF_ProgPtr ref, int32_t index, const PF_ParamDef* def) noexcept {
  const ServiceCall call = StartCall(ref, "add_param", index);
  if (const PF_Err refused = call.Refusal()) return refused;
  Context* const ctx = call.ctx;
  // The misuse messages are built inside the guard too: running out of
  // memory while describing a misuse answers 4 rather than ending the host.
  return GuardService([&]() -> PF_Err {
    if (!ctx->inParamsSetup) {
      Misuse(ctx, "outside parameter setup");
      return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (!Present(def)) {
      Misuse(ctx, "null parameter record");
      return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (index != -1) {
      Misuse(ctx, "index " + std::to_string(index) + " (parameters are appended with -1)");
      return PF_Err_INVALID_INDEX;
    }
    if (!KnownType(def->param_type)) {
      Misuse(ctx, "unknown parameter type " + std::to_string(def->param_type));
      return PF_Err_BAD_CALLBACK_PARAM;
    }
    // memchr stays within the array, so an unterminated name is caught without reading past it.
    if (std::memchr(def->name, '\0', sizeof def->name) == nullptr) {
      Misuse(ctx,
             "name is not NUL-terminated within " + std::to_string(sizeof def->name) + " bytes");
      return PF_Err_BAD_CALLBACK_PARAM;
    }
    ParamSlot slot;
    slot.def = *def;
    // The plug-in's strings are copied: its pointers die with it.
    constexpr size_t kMaxText = 1 << 16;
    if (def->param_type == PF_Param_POPUP && def->u.popup.names != nullptr) {
      // Text beyond 65536 bytes is cut off without an error; a null pointer leaves the slot's
      // string empty.
      slot.names.assign(def->u.popup.names, strnlen(def->u.popup.names, kMaxText));
    }
    if (def->param_type == PF_Param_CHECKBOX && def->u.checkbox.label != nullptr) {
      slot.label.assign(def->u.checkbox.label, strnlen(def->u.checkbox.label, kMaxText));
    }
    // The copied record still holds the plug-in's pointer. It is cleared here, and ParamValue puts
    // the slot's own text in its place.
    if (def->param_type == PF_Param_POPUP) slot.def.u.popup.names = nullptr;
    if (def->param_type == PF_Param_CHECKBOX) slot.def.u.checkbox.label = nullptr;
    // Appended last, so a refused or failed call leaves no slot behind. The position sets the
    // checkout index: the first parameter added becomes 1.
    ctx->slots.push_back(std::move(slot));
    return PF_Err_NONE;
  });
}

}  // namespace render_host::services
