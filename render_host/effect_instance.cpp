// Driving one effect instance through its commands, with the host's blocks.
#include "effect_instance.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "host_error.h"
#include "plugin_api/support/fixed_point.h"
#include "services/parallel_rows.h"
#include "services/services.h"

namespace render_host {
namespace {

// The shortest text that reads back as `v` ("1e+308", not 309 digits).
std::string Number(double v) {
  // Thirty-two characters hold any double in its shortest form, which takes at most 24, so the "?"
  // is a mere fallback. std::to_chars writes no terminator, hence the string is built from both
  // ends of the text. Infinities and NaN come out as words, which SetFloat needs when it refuses
  // them.
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  return ec == std::errc() ? std::string(text, end) : std::string("?");
}

using services::Context;
using services::ParamSlot;

}  // namespace

// The text ends up in Slot's wrong-type message. Types without a case of their own share the
// default, so a newly supported parameter type needs a line here to be named properly.
const char* ParamTypeName(PF_ParamType type) noexcept {
  switch (type) {
    case PF_Param_LAYER:
      return "layer";
    case PF_Param_ANGLE:
      return "angle";
    case PF_Param_CHECKBOX:
      return "checkbox";
    case PF_Param_POINT:
      return "point";
    case PF_Param_POPUP:
      return "popup";
    case PF_Param_FLOAT_SLIDER:
      return "float slider";
    case PF_Param_PATH:
      return "path";
    case PF_Param_GROUP_START:
      return "group start";
    case PF_Param_GROUP_END:
      return "group end";
    default:
      return "unknown type";
  }
}

// The state behind one instance. Setters change the slots, the masks and a few fields here without
// calling the plug-in; Send then builds what the plug-in sees from that state, so a setting takes
// effect with the next command.
struct EffectInstance::Impl {
  // The module outlives everything that may point into it.
  std::shared_ptr<Module> module;
  // `in` holds pointers into this context (its utils, its basic suite), so an Impl must stay at
  // one address while it lives; the instance holds it through a unique_ptr.
  Context ctx;
  PF_InData in{};
  PF_OutData out{};
  // Runs parallel to ctx.slots: infos[i] describes slots[i], and Slot relies on it to turn a name
  // into a slot. The plug-in's own index is i + 1, since parameter 0 is the input layer.
  std::vector<ParamInfo> infos;
  // The parameters as registered, for ResetValues.
  std::vector<services::ParamSlot> registered;

  std::shared_ptr<const World> input;
  // What ctx.renderInput was downsampled from, and with which factors.
  std::shared_ptr<const World> preparedFrom;
  PF_RationalScale preparedX{1, 1}, preparedY{1, 1};
  bool highQuality = true;
  // Counted in frames; Send turns it into time units of 1/fpsNum second by multiplying with
  // fpsDen.
  int64_t frame = 0;
  uint32_t fpsNum = 24, fpsDen = 1;
  PF_RationalScale aspect{1, 1};
  // The plug-in's own data between commands. Send passes both handles in and takes them back from
  // `out`, so the plug-in may allocate, replace or clear them in any command.
  PF_Handle globalHandle = nullptr;
  PF_Handle frameHandle = nullptr;
  // True once global setup has succeeded; the destructor sends global setdown only then.
  bool globalSetUp = false;

  // The parameter blocks of the command being sent, rebuilt by Send each time. They are members so
  // that their storage is reused from one command to the next.
  std::vector<PF_ParamDef> cmdParams;
  std::vector<PF_ParamDef*> cmdPtrs;

  explicit Impl(std::shared_ptr<Module> m) : module(std::move(m)) {
    // Zero asks for every core, until SetThreads chooses otherwise.
    services::SetThreads(&ctx, 0);
    in.inter = services::InteractCallbacks();
    in.utils = &ctx.utils;
    in.effect_ref = ctx.ref();
    in.pica_basicP = &ctx.basic;
    in.quality = PF_Quality_HI;
    in.time_scale = fpsNum;
    in.time_step = static_cast<int32_t>(fpsDen);
    in.downsample_x = in.downsample_y = in.pixel_aspect_ratio = PF_RationalScale{1, 1};
  }

  // Setdown goes out while the module, the context and the handles are all still alive, and the
  // paths are dropped after it because the plug-in may still use the context during that command.
  // An exception escaping from a destructor would end the program, hence the catch.
  ~Impl() {
    if (globalSetUp) {
      try {
        Send(PF_Cmd_GLOBAL_SETDOWN, nullptr);
      } catch (...) {
        // Nothing is left to tell; the instance goes either way.
      }
    }
    services::DropPaths(&ctx);
  }

  std::string Name() const { return "module '" + module->path() + "'"; }

  // Transparent black, rows shared out on the instance's workers: a serial
  // clear of a large frame costs as much as a good part of its render.
  void ClearOutput(World* output) {
    // An empty world has no pixel (0, 0) whose address could be taken below.
    if (output->empty()) return;
    const size_t rowBytes = static_cast<size_t>(output->def()->rowbytes);
    auto* first = reinterpret_cast<char*>(output->depth() == Depth::k16
                                              ? static_cast<void*>(&output->At16(0, 0))
                                              : static_cast<void*>(&output->At8(0, 0)));
    // Each call clears the rows from y0 up to but not including y1, so the workers write to
    // separate memory. The width serves as the cost of one row. All bytes zero is transparent
    // black at both depths.
    services::ParallelRows(&ctx, 0, output->height(), output->width(), [&](int32_t y0, int32_t y1) {
      std::memset(first + rowBytes * static_cast<size_t>(y0), 0,
                  rowBytes * static_cast<size_t>(y1 - y0));
    });
  }

  // Makes *output a world of this size and depth. The caller's storage is
  // kept when it already has that size and depth (its description is set
  // back to what a new world has), so that frame after frame renders into
  // the same memory instead of a freshly allocated and serially zeroed one.
  // Its pixels are left as they are: Send clears them before the render
  // command, once per frame.
  void ResetOutput(World* output, int width, int height, Depth depth) {
    // All three of width, height and depth must match, since the description rebuilt below is laid
    // over the storage as it is.
    const bool reusable = !output->empty() && output->width() == width &&
                          output->height() == height && output->depth() == depth;
    if (!reusable) {
      *output = World(width, height, depth);  // zeroed, or refused before any call
      return;
    }
    const size_t pixel = depth == Depth::k16 ? sizeof(PF_Pixel16) : sizeof(PF_Pixel);
    // Built from scratch rather than patched, because the plug-in gets a pointer to this
    // description and may have changed any field during an earlier frame.
    PF_LayerDef def{};
    def.world_flags = depth == Depth::k16 ? PF_WorldFlag_DEEP : 0;
    // Rows are packed: the stride is exactly width times the pixel size, with no padding.
    // ClearOutput steps through the rows by this value.
    def.rowbytes = static_cast<int32_t>(static_cast<size_t>(width) * pixel);
    def.width = width;
    def.height = height;
    def.extent_hint = {0, 0, width, height};
    def.data = depth == Depth::k16 ? static_cast<void*>(&output->At16(0, 0))
                                   : static_cast<void*>(&output->At8(0, 0));
    *output->def() = def;
  }

  // The input at the render's resolution and depth. The downsampled copy
  // is made once per input and downsample, however many commands use it.
  void PrepareInput() {
    // The factors live in `in`, where SetDownsample puts them; the context gets its own copy for
    // the services.
    ctx.downsampleX = in.downsample_x;
    ctx.downsampleY = in.downsample_y;
    if (input == nullptr) {
      ctx.renderInput = nullptr;
      return;
    }
    // Set from the input whenever there is one. Without an input the depth keeps its last value,
    // and Send still passes it on for the layer parameter.
    ctx.renderDepth = input->depth();
    // Either axis alone is enough to need a smaller copy. The test compares numerator with
    // denominator, so 2/2 counts as full size just as 1/1 does.
    const bool reduced = in.downsample_x.num != static_cast<int32_t>(in.downsample_x.den) ||
                         in.downsample_y.num != static_cast<int32_t>(in.downsample_y.den);
    if (!reduced) {
      ctx.renderInput = input;
      return;
    }
    const bool same = preparedFrom == input && ctx.renderInput != nullptr &&
                      Same(preparedX, in.downsample_x) && Same(preparedY, in.downsample_y);
    if (same) return;
    ctx.renderInput = std::make_shared<const World>(input->Downsampled(
        in.downsample_x.num, in.downsample_x.den, in.downsample_y.num, in.downsample_y.den));
    preparedFrom = input;
    preparedX = in.downsample_x;
    preparedY = in.downsample_y;
  }

  // Compares the fractions as written: 1/2 and 2/4 are the same ratio but count as different here.
  static bool Same(PF_RationalScale a, PF_RationalScale b) noexcept {
    return a.num == b.num && a.den == b.den;
  }

  // The size of the command's output world, as inData reports it.
  void SetRenderSize(int32_t width, int32_t height) noexcept {
    // Send copies these into in.width and in.height, so they must be set before each command that
    // is to report a new size.
    ctx.renderWidth = width;
    ctx.renderHeight = height;
  }
  // Without an output world: the prepared input's size.
  void SetRenderSizeFromInput() noexcept {
    // This is the case during setup from the constructor, when no input has been set yet: the
    // plug-in is told a size of 0 by 0.
    if (ctx.renderInput == nullptr) return SetRenderSize(0, 0);
    SetRenderSize(ctx.renderInput->width(), ctx.renderInput->height());
  }

  // One command. Fields the host owns are set afresh; the callbacks, the
  // effect reference and the basic suite stay as they are, so that tests
  // may replace them through inData().
  PF_Err Send(PF_Cmd cmd, World* output) {
    // From here to the handles, whatever was written into these fields through inData() is
    // replaced. The downsample factors are not among them: they keep the value last stored in
    // `in`.
    in.quality = highQuality ? PF_Quality_HI : PF_Quality_LO;
    in.time_scale = fpsNum;
    in.time_step = static_cast<int32_t>(fpsDen);
    // Time runs in units of 1/fpsNum second. At 30000/1001, frame 10 is time 10 * 1001 = 10010
    // with a step of 1001. SetTime has already made sure that the product fits 32 bits.
    in.current_time = static_cast<int32_t>(frame * fpsDen);
    in.pixel_aspect_ratio = aspect;
    // One more than the slots, for the input layer at index 0. While parameter setup is being sent
    // the slots are still to be registered, so it sees a count of 1.
    in.num_params = static_cast<int32_t>(ctx.slots.size() + 1);
    in.width = ctx.renderWidth;
    in.height = ctx.renderHeight;
    in.extent_hint = PF_LRect{0, 0, in.width, in.height};
    in.global_data = globalHandle;
    in.frame_data = frameHandle;
    // `out` starts with the same handles, so a plug-in that leaves these fields alone gets its
    // data back unchanged when they are read after the call.
    out.global_data = globalHandle;
    out.frame_data = frameHandle;
    // The extent is set again for each command, not just once per frame, because the plug-in can
    // write to the world's description in between.
    if (output != nullptr) {
      output->def()->extent_hint = PF_LRect{0, 0, output->width(), output->height()};
      // The render finds transparent black, whatever an earlier frame or
      // frame setup left in the world.
      if (cmd == PF_Cmd_RENDER) ClearOutput(output);
    }

    // Fresh blocks each time, so nothing the plug-in wrote into its parameters in one command
    // leaks into the next; the lasting values are those in the slots. The size is fixed before the
    // call, so slots registered during parameter setup do not move the blocks.
    cmdParams.assign(ctx.slots.size() + 1, PF_ParamDef{});
    cmdPtrs.resize(cmdParams.size());
    cmdParams[0].param_type = PF_Param_LAYER;
    cmdParams[0].u.layer = services::LayerDef(ctx.renderInput.get(), ctx.renderDepth);
    // Slot i becomes parameter i + 1, behind the input layer, with the same numbering as
    // ParamInfo::index.
    for (size_t i = 0; i < ctx.slots.size(); ++i) {
      cmdParams[i + 1] = services::ParamValue(ctx, ctx.slots[i], in.width, in.height);
    }
    // Refilled every time, since the assignment above may have moved the blocks to new storage.
    for (size_t i = 0; i < cmdParams.size(); ++i) cmdPtrs[i] = &cmdParams[i];

    PF_Err err;
    {
      // The scope covers the plug-in's call and nothing else; it ends before the handles are read
      // back.
      services::ContextScope scope(&ctx);
      err = module->entry()(cmd, &in, &out, cmdPtrs.data(), output ? output->def() : nullptr,
                            nullptr);
    }
    // Taken back even when the command failed: a handle allocated before the error must still
    // reach the next command, frame setdown above all.
    globalHandle = out.global_data;
    frameHandle = out.frame_data;
    return err;
  }

  // Finds a parameter by name for the setters. The first one with that name decides: if its type
  // is wrong this throws, without looking for a later namesake. `what` is the wanted type as the
  // message words it. Before parameter setup has succeeded infos is empty, and every name is
  // unknown.
  ParamSlot& Slot(std::string_view name, PF_ParamType type, const char* what) {
    for (size_t i = 0; i < infos.size(); ++i) {
      if (infos[i].name != name) continue;
      if (infos[i].type != type) {
        throw HostError(HostErrc::kWrongParameterType, "parameter " + Quoted(name) + " is a " +
                                                           ParamTypeName(infos[i].type) +
                                                           ", not a " + what);
      }
      return ctx.slots[i];
    }
    Unknown(name);
  }

  // Lists the names a caller could have meant. Group ends are left out of that list, while group
  // starts stay in it.
  [[noreturn]] void Unknown(std::string_view name) const {
    std::string valid;
    for (const ParamInfo& p : infos) {
      if (p.type == PF_Param_GROUP_END) continue;
      valid += (valid.empty() ? "" : ", ") + Quoted(p.name);
    }
    throw HostError(HostErrc::kUnknownParameter, Name() + " has no parameter named " +
                                                     Quoted(name) + "; its parameters are " +
                                                     (valid.empty() ? "none" : valid));
  }
};

// Delegating matters here: once the other constructor has finished, the object counts as
// constructed, so a throw from this body runs the destructor. When parameter setup fails after a
// successful global setup, the plug-in therefore still receives its global setdown.
EffectInstance::EffectInstance(std::shared_ptr<Module> module)
    : EffectInstance(std::move(module), DeferSetup{}) {
  Impl& m = *impl_;
  const PF_Err setup = SendGlobalSetup();
  if (setup != PF_Err_NONE) {
    throw HostError(HostErrc::kPluginError,
                    m.Name() + ": global setup failed with " + PluginErrorName(setup));
  }
  const PF_Err params = SendParamsSetup();
  if (params != PF_Err_NONE) {
    throw HostError(HostErrc::kPluginError,
                    m.Name() + ": parameter setup failed with " + PluginErrorName(params));
  }
}

// Sends no command. The caller then calls SendGlobalSetup and SendParamsSetup, in that order, and
// gets the plug-in's error codes as return values instead of exceptions. The module is checked
// first, because Impl uses it for its entry point and its name.
EffectInstance::EffectInstance(std::shared_ptr<Module> module, DeferSetup) {
  if (module == nullptr) throw HostError(HostErrc::kNotAModule, "no module to instantiate");
  impl_ = std::make_unique<Impl>(std::move(module));
}

PF_Err EffectInstance::SendGlobalSetup() {
  Impl& m = *impl_;
  m.PrepareInput();
  m.SetRenderSizeFromInput();
  const PF_Err setup = m.Send(PF_Cmd_GLOBAL_SETUP, nullptr);
  if (setup == PF_Err_NONE) m.globalSetUp = true;  // from here on, global setdown is owed
  return setup;
}

// Lets the plug-in register its parameters, then describes each of them in infos. Until this has
// succeeded, the setters find no parameter by name.
PF_Err EffectInstance::SendParamsSetup() {
  Impl& m = *impl_;
  // Raised for this one command, so that the services can tell registration from any other time.
  m.ctx.inParamsSetup = true;
  const PF_Err params = m.Send(PF_Cmd_PARAMS_SETUP, nullptr);
  m.ctx.inParamsSetup = false;
  // Checked before the plug-in's own result, so a misused registration is reported as such whether
  // the plug-in returned an error or success.
  if (!m.ctx.registrationError.empty()) {
    throw HostError(HostErrc::kBadParamRegistration,
                    m.Name() + ": parameter setup misused " + m.ctx.registrationError);
  }
  if (params != PF_Err_NONE) return params;
  for (size_t i = 0; i < m.ctx.slots.size(); ++i) {
    const PF_ParamDef& def = m.ctx.slots[i].def;
    ParamInfo info;
    info.index = static_cast<int>(i + 1);
    // The name is a fixed array that may be full to its last byte without a terminator; strnlen
    // stops at its end.
    info.name.assign(def.name, strnlen(def.name, sizeof def.name));
    info.type = def.param_type;
    info.id = def.uu.id;
    info.flags = def.flags;
    info.def = def;
    // Splits the names at each bar: "A|B|C" gives A, B and C, and "A|" gives A and an empty
    // choice. There is thus always one choice more than there are bars, and their order gives
    // SetPopup its numbers.
    if (def.param_type == PF_Param_POPUP) {
      const std::string& names = m.ctx.slots[i].names;
      size_t start = 0;
      while (true) {
        const size_t bar = names.find('|', start);
        // For the last choice bar is npos, and npos - start is more than what is left; substr cuts
        // that down to the rest of the string.
        info.choices.push_back(names.substr(start, bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
      }
    }
    m.infos.push_back(std::move(info));
  }
  // Updated at once, so that inData() shows the full count before another command is sent.
  m.in.num_params = static_cast<int32_t>(m.ctx.slots.size() + 1);
  // A snapshot of the slots before any setter has touched them; ResetValues goes back to it.
  m.registered = m.ctx.slots;
  return PF_Err_NONE;
}

// Defined here, where Impl is complete, as the unique_ptr needs the full type to delete it.
EffectInstance::~EffectInstance() = default;

const std::vector<ParamInfo>& EffectInstance::params() const noexcept { return impl_->infos; }

const ParamInfo& EffectInstance::Param(std::string_view name) const {
  for (const ParamInfo& p : impl_->infos) {
    if (p.name == name) return p;
  }
  impl_->Unknown(name);
}

// The name and type are checked before the value, so those errors come first. A value out of range
// is not an error: it is clamped, and the result says so.
SetResult EffectInstance::SetFloat(std::string_view name, double value) {
  PF_FloatSliderDef& f = impl_->Slot(name, PF_Param_FLOAT_SLIDER, "float slider").def.u.floatSlider;
  // Must come before the clamping: every comparison with NaN is false, so NaN would pass both
  // limits and be stored.
  if (!std::isfinite(value)) {
    throw HostError(HostErrc::kBadValue,
                    "parameter " + Quoted(name) + ": " + Number(value) + " is not a finite number");
  }
  SetResult result;
  double stored = value;
  // Limits in the wrong order are taken as no limits, and the value is stored as given. With
  // limits 0 and 100, a value of 150 is stored as 100 and reported as clamped.
  if (f.valid_min <= f.valid_max) {
    if (stored < f.valid_min) stored = f.valid_min;
    if (stored > f.valid_max) stored = f.valid_max;
  }
  result.clamped = stored != value;
  result.stored = stored;
  f.value = stored;
  return result;
}

// Angles are neither wrapped nor clamped, so several turns are kept as such. In 16.16 fixed point
// 45 degrees is stored as 45 * 65536 = 2949120; a value beyond that format's range is refused
// before the conversion.
void EffectInstance::SetAngle(std::string_view name, double degrees) {
  PF_AngleDef& a = impl_->Slot(name, PF_Param_ANGLE, "angle").def.u.angle;
  if (!plugin_api::FitsFixed(degrees)) {
    throw HostError(HostErrc::kBadValue, "parameter " + Quoted(name) + ": angle " +
                                             Number(degrees) +
                                             " degrees does not fit 16.16 fixed point");
  }
  a.value = plugin_api::FixedFromPixels(degrees);
}

void EffectInstance::SetCheckbox(std::string_view name, bool on) {
  impl_->Slot(name, PF_Param_CHECKBOX, "checkbox").def.u.checkbox.value = on ? 1 : 0;
}

// Choices count from 1, as the plug-in sees them: with three choices 1 to 3 are accepted, while 0
// and 4 are refused.
void EffectInstance::SetPopup(std::string_view name, int oneBased) {
  PF_PopupDef& p = impl_->Slot(name, PF_Param_POPUP, "popup").def.u.popup;
  if (oneBased < 1 || oneBased > p.num_choices) {
    throw HostError(HostErrc::kBadValue, "parameter " + Quoted(name) + ": choice " +
                                             std::to_string(oneBased) + " is not between 1 and " +
                                             std::to_string(p.num_choices));
  }
  p.value = oneBased;
}

void EffectInstance::SetPopup(std::string_view name, std::string_view choice) {
  const ParamInfo& info = Param(name);
  // Called for its exception alone, so that a wrong type gives the same message as in the other
  // setters.
  if (info.type != PF_Param_POPUP) impl_->Slot(name, PF_Param_POPUP, "popup");  // throws
  std::string valid;
  for (size_t i = 0; i < info.choices.size(); ++i) {
    // The match is exact, and the first of two equal choices wins. Index 2 in the list becomes
    // choice 3, and the numeric overload checks it against num_choices before storing it.
    if (info.choices[i] == choice) return SetPopup(name, static_cast<int>(i + 1));
    valid += (i ? ", " : "") + Quoted(info.choices[i]);
  }
  throw HostError(HostErrc::kBadValue, "parameter " + Quoted(name) + " has no choice " +
                                           Quoted(choice) + "; the choices are " + valid);
}

// Both coordinates are checked before anything is written, so a refused point leaves the old one
// in place. The values stay doubles in the slot; def is not changed here, and ParamValue works
// from the slot when a command is built.
void EffectInstance::SetPoint(std::string_view name, double x, double y) {
  ParamSlot& slot = impl_->Slot(name, PF_Param_POINT, "point");
  if (!plugin_api::FitsFixed(x) || !plugin_api::FitsFixed(y)) {
    throw HostError(HostErrc::kBadValue, "parameter " + Quoted(name) + ": point (" + Number(x) +
                                             ", " + Number(y) + ") does not fit 16.16 fixed point");
  }
  slot.pointSet = true;
  slot.pointPercent = false;
  slot.pointX = x;
  slot.pointY = y;
}

// Uses the same fields as SetPoint, told apart by pointPercent, so the later of the two calls
// wins. The range check applies to the percentages themselves, which are stored unconverted.
void EffectInstance::SetPointPercent(std::string_view name, double xPercent, double yPercent) {
  ParamSlot& slot = impl_->Slot(name, PF_Param_POINT, "point");
  if (!plugin_api::FitsFixed(xPercent) || !plugin_api::FitsFixed(yPercent)) {
    throw HostError(HostErrc::kBadValue, "parameter " + Quoted(name) + ": point (" +
                                             Number(xPercent) + "%, " + Number(yPercent) +
                                             "%) does not fit 16.16 fixed point");
  }
  slot.pointSet = true;
  slot.pointPercent = true;
  slot.pointX = xPercent;
  slot.pointY = yPercent;
}

// The slot shares ownership of the world instead of copying its pixels. The binding and the world
// change together: a world is held only while the binding is kWorld.
void EffectInstance::SetLayer(std::string_view name, std::shared_ptr<const World> world) {
  ParamSlot& slot = impl_->Slot(name, PF_Param_LAYER, "layer");
  if (world == nullptr || world->empty()) {
    throw HostError(HostErrc::kBadWorld,
                    "parameter " + Quoted(name) + ": the layer has no pixels (use SetLayerNone)");
  }
  slot.layer = services::LayerBinding::kWorld;
  slot.layerWorld = std::move(world);
}

void EffectInstance::SetLayerNone(std::string_view name) {
  ParamSlot& slot = impl_->Slot(name, PF_Param_LAYER, "layer");
  slot.layer = services::LayerBinding::kNone;
  slot.layerWorld = nullptr;
}

void EffectInstance::SetLayerSelf(std::string_view name) {
  ParamSlot& slot = impl_->Slot(name, PF_Param_LAYER, "layer");
  slot.layer = services::LayerBinding::kSelf;
  slot.layerWorld = nullptr;
}

// Masks are numbered from 1 in the order they were added, and 0 means none: with two masks, 0, 1
// and 2 are accepted. The check uses the masks present now, so they must be added before a
// parameter can name them.
void EffectInstance::SetPath(std::string_view name, int maskIndex) {
  ParamSlot& slot = impl_->Slot(name, PF_Param_PATH, "path");
  const int count = static_cast<int>(impl_->ctx.masks.size());
  if (maskIndex < 0 || maskIndex > count) {
    throw HostError(HostErrc::kBadValue,
                    "parameter " + Quoted(name) + ": there is no mask " +
                        std::to_string(maskIndex) + " (the layer has " + std::to_string(count) +
                        (count == 1 ? " mask" : " masks") + "; 0 chooses none)");
  }
  slot.def.u.path.path_id = static_cast<PF_PathID>(maskIndex);
}

// Puts the parameters back to what the plug-in registered, bindings included. The input, masks,
// time and downsample are not parameters and stay as they are.
void EffectInstance::ResetValues() {
  // Each layer's prepared copy stays: it is used again only if the same
  // world is bound again.
  std::vector<services::ParamSlot> slots = impl_->registered;
  for (size_t i = 0; i < slots.size() && i < impl_->ctx.slots.size(); ++i) {
    // Source, depth, factors and prepared copy move as a set, since the first ones tell what the
    // copy was made from. They are moved out of slots that the last statement replaces, so that
    // assignment has to come last.
    services::ParamSlot& was = impl_->ctx.slots[i];
    slots[i].preparedFrom = std::move(was.preparedFrom);
    slots[i].preparedDepth = was.preparedDepth;
    slots[i].preparedX = was.preparedX;
    slots[i].preparedY = was.preparedY;
    slots[i].prepared = std::move(was.prepared);
  }
  impl_->ctx.slots = std::move(slots);
}

// The world is shared, not copied. Nothing is prepared here; PrepareInput picks it up when the
// next command is sent.
void EffectInstance::SetInput(std::shared_ptr<const World> world) {
  if (world == nullptr || world->empty()) {
    throw HostError(HostErrc::kBadWorld, "the input layer has no pixels");
  }
  impl_->input = std::move(world);
}

// Validated before it is stored, so a refused mask leaves the list unchanged. The new size is the
// mask's own number, 1 for the first, as SetPath takes it.
int EffectInstance::AddMask(Mask mask) {
  mask.Validate();
  impl_->ctx.masks.push_back(std::move(mask));
  return static_cast<int>(impl_->ctx.masks.size());
}

void EffectInstance::ClearMasks() { impl_->ctx.masks.clear(); }

const std::vector<Mask>& EffectInstance::masks() const noexcept { return impl_->ctx.masks; }

void EffectInstance::SetQuality(bool high) { impl_->highQuality = high; }

void EffectInstance::SetTime(int64_t frame, uint32_t fpsNum, uint32_t fpsDen) {
  // The denominator becomes the signed 32-bit time step, hence its upper limit.
  if (fpsNum == 0 || fpsDen == 0 || fpsDen > INT32_MAX) {
    throw HostError(HostErrc::kBadValue, "frame rate " + std::to_string(fpsNum) + "/" +
                                             std::to_string(fpsDen) + " is not a positive rate");
  }
  // The frame is bounded first, so that the product cannot overflow.
  if (frame < INT32_MIN || frame > INT32_MAX || frame * static_cast<int64_t>(fpsDen) < INT32_MIN ||
      frame * static_cast<int64_t>(fpsDen) > INT32_MAX) {
    throw HostError(HostErrc::kBadValue, "frame " + std::to_string(frame) + " at " +
                                             std::to_string(fpsNum) + "/" + std::to_string(fpsDen) +
                                             " frames a second is out of the time range");
  }
  // Stored after all the checks, so a refused time leaves the previous one in force. At 30000/1001
  // the last frame accepted is 2145338, whose time is 2147483338; one more step would pass the
  // 32-bit limit.
  impl_->frame = frame;
  impl_->fpsNum = fpsNum;
  impl_->fpsDen = fpsDen;
}

void EffectInstance::SetDownsample(PF_RationalScale x, PF_RationalScale y) {
  for (const PF_RationalScale& s : {x, y}) {
    // The numerator is known to be positive by the time it is cast to unsigned, so a negative one
    // cannot turn into a huge value. 1/1 and 1/2 pass, 3/2 does not.
    if (s.num < 1 || s.den < 1 || static_cast<uint32_t>(s.num) > s.den) {
      throw HostError(HostErrc::kBadValue,
                      "downsample " + std::to_string(s.num) + "/" + std::to_string(s.den) +
                          " is not a reduction (it must be num/den with 1 <= num <= den)");
    }
  }
  // Written once both axes have passed, so an error never leaves one axis changed. Render and
  // PrepareInput read the factors from here.
  impl_->in.downsample_x = x;
  impl_->in.downsample_y = y;
}

// Unlike a downsample, the ratio may be above 1; it just has to be positive.
void EffectInstance::SetPixelAspect(PF_RationalScale aspect) {
  if (aspect.num < 1 || aspect.den < 1) {
    throw HostError(HostErrc::kBadValue, "pixel aspect " + std::to_string(aspect.num) + "/" +
                                             std::to_string(aspect.den) + " is not positive");
  }
  impl_->aspect = aspect;
}

void EffectInstance::SetThreads(int threads) {
  if (threads < 0) {
    throw HostError(HostErrc::kBadValue, "thread count " + std::to_string(threads) +
                                             " is negative (0 means every core)");
  }
  services::SetThreads(&impl_->ctx, threads);
}

// Changes the table that in.utils points to, so the plug-in finds the new state at its next
// command. Null entries imitate a host that does not offer these two callbacks.
void EffectInstance::SetHostHandleCallbacks(bool present) {
  impl_->ctx.utils.host_new_handle = present ? services::HostNewHandle : nullptr;
  impl_->ctx.utils.host_dispose_handle = present ? services::HostDisposeHandle : nullptr;
}

void EffectInstance::SetProgressCallback(std::function<void(int64_t, int64_t)> progress) {
  impl_->ctx.progress = std::move(progress);
}

// Raises a flag and returns without waiting for a running command. Render does not lower it, so
// ClearCancel is needed before the instance can be used for further frames.
void EffectInstance::Cancel() noexcept { impl_->ctx.cancel.store(true); }
void EffectInstance::ClearCancel() noexcept { impl_->ctx.cancel.store(false); }

// Renders one frame: frame setup, render, frame setdown. The plug-in's errors come back as the
// return value, while a missing world or an impossible size throws before any command is sent.
PF_Err EffectInstance::Render(World* output) {
  Impl& m = *impl_;
  if (output == nullptr) throw HostError(HostErrc::kBadWorld, "no output world to render into");
  if (m.input == nullptr) throw HostError(HostErrc::kBadWorld, "no input layer is set");
  // The output world is the input's size at the render's resolution; World
  // refuses a size it cannot have before any command is sent.
  const PF_RationalScale& dx = m.in.downsample_x;
  const PF_RationalScale& dy = m.in.downsample_y;
  const int32_t width = ReducedSize(m.input->width(), dx.num, dx.den);
  const int32_t height = ReducedSize(m.input->height(), dy.num, dy.den);
  m.ResetOutput(output, width, height, m.input->depth());
  m.PrepareInput();
  m.SetRenderSize(width, height);
  PF_Err err = m.Send(PF_Cmd_FRAME_SETUP, output);
  // Rendering depends on a successful frame setup. In the other case Send's clearing before the
  // render command does not happen, and reused storage would still show an earlier frame, so it is
  // cleared here.
  if (err == PF_Err_NONE) {
    err = m.Send(PF_Cmd_RENDER, output);
  } else {
    m.ClearOutput(output);  // a failed frame leaves nothing of the last one
  }
  // Sent whether or not the frame succeeded, so that the plug-in can free what it allocated in
  // frame setup. The earlier error takes precedence; setdown's own is returned only if the rest
  // went well.
  const PF_Err setdown = m.Send(PF_Cmd_FRAME_SETDOWN, output);
  return err != PF_Err_NONE ? err : setdown;
}

// Lends the instance's workers to the caller. The body gets row ranges from 0 up to `rows`,
// possibly several at the same time, so calls must not write to shared data without
// synchronization.
void EffectInstance::ParallelRows(int32_t rows, int64_t rowCost,
                                  const std::function<void(int32_t, int32_t)>& body) {
  services::ParallelRows(&impl_->ctx, 0, rows, rowCost, body);
}

std::string EffectInstance::About() {
  Impl& m = *impl_;
  // `out` lives as long as the instance, so text from an earlier command would otherwise be
  // returned if the plug-in wrote none now.
  std::memset(m.out.return_msg, 0, sizeof m.out.return_msg);
  m.PrepareInput();
  m.SetRenderSizeFromInput();
  const PF_Err err = m.Send(PF_Cmd_ABOUT, nullptr);
  if (err != PF_Err_NONE) {
    throw HostError(HostErrc::kPluginError,
                    m.Name() + ": About failed with " + PluginErrorName(err));
  }
  // As with parameter names, the text may fill its array without a terminator.
  return std::string(m.out.return_msg, strnlen(m.out.return_msg, sizeof m.out.return_msg));
}

// Sends a single command, without the setup and setdown that Render puts around a frame, and
// returns the plug-in's code. The size reported is that of the given world, which is not resized
// to match the input; without a world it is the prepared input's.
PF_Err EffectInstance::Command(PF_Cmd cmd, World* output) {
  Impl& m = *impl_;
  m.PrepareInput();
  if (output != nullptr) {
    m.SetRenderSize(output->width(), output->height());
  } else {
    m.SetRenderSizeFromInput();
  }
  return m.Send(cmd, output);
}

PF_InData& EffectInstance::inData() noexcept { return impl_->in; }
PF_OutData& EffectInstance::outData() noexcept { return impl_->out; }
Accounting& EffectInstance::accounting() noexcept { return impl_->ctx.accounting; }

}  // namespace render_host
