// The GObject types of the operations and one render per process call.
#include "gegl/operations.h"

#include <gegl-plugin.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/effect_run.h"
#include "core/path_bound.h"
#include "core/path_data.h"
#include "core/render_settings.h"
#include "core/text.h"
#include "gegl/module_search.h"
#include "gegl/pixel_layout.h"
#include "gegl/properties.h"
#include "render_host/effect_instance.h"
#include "render_host/module.h"

namespace gegl {
namespace {

// One operation per effect, fixed when the module is built.
struct EffectIdentity {
  const char* effectName;  // the effect module's name
  const char* opName;      // GEGL's "namespace:name"
  const char* typeName;    // the GType's
};

#ifdef FX_GEGL_TEST_EFFECT
// A module over one misbehaving test effect, for the tests.
constexpr EffectIdentity kEffects[] = {
    {FX_GEGL_TEST_EFFECT, "fxtest:" FX_GEGL_TEST_EFFECT, "FxGeglTestEffect"},
};
#else
constexpr EffectIdentity kEffects[] = {
    {"Tessavane", "fxhost:tessavane", "FxGeglTessavane"},
    {"Orrelin", "fxhost:orrelin", "FxGeglOrrelin"},
};
#endif

// What one effect's operation knows of it: loaded once, kept while the
// process lives (GEGL may unload the module and load it again, and the
// effects' workers must keep their code: -z nodelete), and shared read-only
// by every operation object.
struct Catalog {
  const EffectIdentity* identity = nullptr;
  std::shared_ptr<render_host::Module> module;  // null when `error` says why
  std::string error;
  std::string description;  // the About text's first line
  std::vector<Property> properties;
  const render_host::ParamInfo* mapLayer = nullptr;  // in `params`, when there is one
  std::vector<render_host::ParamInfo> params;
  // Per popup property, the enum's values (GLib keeps the pointers).
  std::vector<std::vector<GEnumValue>> enumValues;
  std::vector<GType> enumTypes;  // by property; 0 for others
};

// A catalog by effect, made at the first registration.
Catalog* gCatalogs[std::size(kEffects)] = {};

struct Runner;

struct FxOperation {
  GeglOperationComposer parentInstance;
  Runner* runner;
};

struct FxOperationClass {
  GeglOperationComposerClass parentClass;
  const Catalog* catalog;
};

GObjectClass* gParentClass = nullptr;  // GeglOperationComposer's, the same for both

const Catalog& CatalogOf(gpointer object) {
  return *reinterpret_cast<FxOperationClass*>(G_OBJECT_GET_CLASS(object))->catalog;
}

// A property's value as set: a number for every kind but paths.
struct Value {
  double number = 0.0;
  std::string text;
};

// The state of one operation object: its values, and the effect run made at
// its first render and kept for its life.
struct Runner {
  explicit Runner(const Catalog& c) : catalog(c), values(c.properties.size()) {
    for (size_t i = 0; i < values.size(); ++i) {
      const Property& p = c.properties[i];
      values[i].number = p.kind == PropertyKind::kPopup ? p.defaultChoice : p.defaultNumber;
    }
  }

  void Process(GeglOperation* operation, GeglBuffer* input, GeglBuffer* aux, GeglBuffer* output,
               const GeglRectangle& result) noexcept;

  const Catalog& catalog;
  std::mutex valuesMutex;  // property calls may come while another thread renders
  std::vector<Value> values;

 private:
  void Render(GeglOperation* operation, GeglBuffer* input, GeglBuffer* aux, GeglBuffer* output,
              const GeglRectangle& box, const GeglRectangle& result);
  void ApplyValues(const std::vector<Value>& snapshot, int width, int height);
  void Tell(const std::string& cause, const std::string& message) noexcept;

  std::mutex runMutex_;  // one render at a time on the instance
  std::unique_ptr<core::EffectRun> run_;
  std::mutex toldMutex_;
  std::set<std::string> told_;
};

void Runner::Tell(const std::string& cause, const std::string& message) noexcept {
  try {
    std::lock_guard<std::mutex> lock(toldMutex_);
    if (!told_.insert(cause).second) return;
    g_warning("%s: %s", catalog.identity->opName, message.c_str());
  } catch (...) {
    // Nothing is left to tell it with.
  }
}

// The working depth for a source format: u8 stays 8 bits; everything else
// is rendered in 16-bit worlds. (A float world would be chosen here.)
render_host::Depth DepthFor(const Babl* source) {
  if (source != nullptr && babl_format_get_type(source, 0) == babl_type("u8"))
    return render_host::Depth::k8;
  return render_host::Depth::k16;
}

const Babl* SpaceOf(const Babl* format) {
  return format != nullptr ? babl_format_get_space(format) : nullptr;
}

// R'G'B'A at `depth`, in `space`.
const Babl* Rgba(render_host::Depth depth, const Babl* space) {
  return babl_format_with_space(depth == render_host::Depth::k8 ? "R'G'B'A u8" : "R'G'B'A u16",
                                space);
}

// How pixels cross into worlds: in the source's own format when that is one
// the worlds take directly (Y', Y'A, R'G'B' or R'G'B'A at u8 or u16), so
// that babl converts nothing (its conversions between layouts of a space
// other than sRGB go through linear light and are not exact); else R'G'B'A
// at `depth` in the source's own colour space.
struct Exchange {
  const Babl* format = nullptr;
  PixelLayout layout;
};

Exchange ExchangeFor(const Babl* source, render_host::Depth depth) {
  const Babl* space = SpaceOf(source);
  if (source != nullptr) {
    static constexpr const char* kLayouts[] = {"Y'", "Y'A", "R'G'B'", "R'G'B'A"};
    for (const render_host::Depth d : {render_host::Depth::k8, render_host::Depth::k16}) {
      for (int channels = 1; channels <= 4; ++channels) {
        const std::string name =
            std::string(kLayouts[channels - 1]) + (d == render_host::Depth::k8 ? " u8" : " u16");
        if (source == babl_format_with_space(name.c_str(), space)) return {source, {d, channels}};
      }
    }
  }
  return {Rgba(depth, space), {depth, 4}};
}

bool Empty(const GeglRectangle* r) { return r == nullptr || r->width <= 0 || r->height <= 0; }

// A buffer's region as a world of `depth`, its top left pixel at (0, 0).
std::shared_ptr<render_host::World> ReadWorld(GeglBuffer* buffer, const GeglRectangle& box,
                                              render_host::Depth depth, const Exchange& exchange,
                                              render_host::EffectInstance& effect) {
  auto world = std::make_shared<render_host::World>(box.width, box.height, depth);
  std::vector<uint8_t> pixels(static_cast<size_t>(box.width) * static_cast<size_t>(box.height) *
                              PixelBytes(exchange.layout));
  gegl_buffer_get(buffer, &box, 1.0, exchange.format, pixels.data(), GEGL_AUTO_ROWSTRIDE,
                  GEGL_ABYSS_NONE);
  effect.ParallelRows(box.height, box.width, [&](int32_t y0, int32_t y1) {
    PixelRowsToWorld(pixels.data(), exchange.layout, *world, y0, y1);
  });
  return world;
}

void Runner::ApplyValues(const std::vector<Value>& snapshot, int width, int height) {
  run_->ClearMasks();
  for (size_t i = 0; i < snapshot.size(); ++i) {
    const Property& p = catalog.properties[i];
    const Value& v = snapshot[i];
    switch (p.kind) {
      case PropertyKind::kPointX:
        // The Y axis follows as the next property.
        run_->SetValue(p.info,
                       PointValueText(p, v.number, snapshot.at(i + 1).number, width, height));
        break;
      case PropertyKind::kPointY:
        break;
      case PropertyKind::kPath: {
        const std::string label = "property " + core::Quoted(p.name);
        const std::vector<render_host::MaskShape> shapes = core::ParseSvgPathData(v.text, label);
        if (shapes.empty()) {
          run_->SetValue(p.info, "none");
          break;
        }
        const int mask = run_->AddMask(render_host::Mask::Static(shapes.front()), label);
        run_->SetValue(p.info, std::to_string(mask));
        break;
      }
      default:
        run_->SetValue(p.info, NumberValueText(p, v.number));
        break;
    }
  }
}

void Runner::Render(GeglOperation* operation, GeglBuffer* input, GeglBuffer* aux,
                    GeglBuffer* output, const GeglRectangle& box, const GeglRectangle& result) {
  if (catalog.module == nullptr) throw std::runtime_error(catalog.error);
  std::vector<Value> snapshot;
  {
    std::lock_guard<std::mutex> lock(valuesMutex);
    snapshot = values;
  }
  std::lock_guard<std::mutex> lock(runMutex_);
  if (run_ == nullptr) {
    auto run = std::make_unique<core::EffectRun>(
        std::make_unique<render_host::EffectInstance>(catalog.module),
        catalog.identity->effectName);
    core::RenderSettings settings;
    gint threads = 0;
    g_object_get(gegl_config(), "threads", &threads, nullptr);
    settings.threads = std::max(threads, 1);
    run->Reset(settings);
    run_ = std::move(run);
  }
  render_host::EffectInstance& effect = run_->instance();
  const Babl* format = gegl_operation_get_format(operation, "output");
  const render_host::Depth depth = DepthFor(format);
  const Exchange inputExchange = ExchangeFor(gegl_operation_get_format(operation, "input"), depth);

  ApplyValues(snapshot, box.width, box.height);
  const std::shared_ptr<render_host::World> layer =
      ReadWorld(input, box, depth, inputExchange, effect);
  if (catalog.mapLayer != nullptr) {
    const GeglRectangle* mapBox = gegl_operation_source_get_bounding_box(operation, "aux");
    if (aux != nullptr && !Empty(mapBox)) {
      const Exchange mapExchange = ExchangeFor(gegl_operation_get_format(operation, "aux"), depth);
      effect.SetLayer(kMapLayerName, ReadWorld(aux, *mapBox, depth, mapExchange, effect));
    } else {
      // Unconnected: the registered default, the layer itself as a rule.
      run_->SetValue(
          *catalog.mapLayer,
          catalog.mapLayer->def.u.layer.dephault == PF_LayerDefault_MYSELF ? "self" : "none");
    }
  }
  render_host::World rendered;
  const PF_Err err = run_->Render(0, layer, &rendered);
  // The map's world is not kept past the call.
  if (catalog.mapLayer != nullptr) effect.SetLayerNone(kMapLayerName);
  if (err != PF_Err_NONE) throw std::runtime_error(run_->FailureText(0, err));

  // The region asked for, out of the whole rendered layer.
  GeglRectangle part;
  gegl_rectangle_intersect(&part, &result, &box);
  if (Empty(&part)) return;
  const int bytes = PixelBytes({depth, 4});
  std::vector<uint8_t> pixels(static_cast<size_t>(box.width) * static_cast<size_t>(box.height) *
                              bytes);
  effect.ParallelRows(part.height, box.width, [&](int32_t y0, int32_t y1) {
    WorldRowsToPixels(rendered, pixels.data(), part.y - box.y + y0, part.y - box.y + y1);
  });
  const size_t stride = static_cast<size_t>(box.width) * bytes;
  const uint8_t* first = pixels.data() + static_cast<size_t>(part.y - box.y) * stride +
                         static_cast<size_t>(part.x - box.x) * bytes;
  gegl_buffer_set(output, &part, 0, format, first, static_cast<gint>(stride));
}

void Runner::Process(GeglOperation* operation, GeglBuffer* input, GeglBuffer* aux,
                     GeglBuffer* output, const GeglRectangle& result) noexcept {
  const GeglRectangle* box = gegl_operation_source_get_bounding_box(operation, "input");
  if (input == nullptr || Empty(box)) return;
  constexpr const char* kCopied = "; the input is passed through unchanged";
  std::string cause, message;
  try {
    Render(operation, input, aux, output, *box, result);
    return;
  } catch (const core::PathTooLong& e) {
    cause = "path bound", message = e.what();
  } catch (const std::exception& e) {
    cause = message = e.what();
  } catch (...) {
    cause = message = "rendering failed";
  }
  Tell(cause, message + kCopied);
  gegl_buffer_copy(input, &result, GEGL_ABYSS_NONE, output, &result);
}

// GObject and GEGL's virtual functions: no exception leaves them.

Runner* RunnerOf(gpointer object) { return reinterpret_cast<FxOperation*>(object)->runner; }

void InstanceInit(GTypeInstance* instance, gpointer /*klass*/) {
  auto* self = reinterpret_cast<FxOperation*>(instance);
  try {
    self->runner = new Runner(CatalogOf(instance));
  } catch (...) {
    self->runner = nullptr;
  }
}

void Finalize(GObject* object) {
  delete RunnerOf(object);
  reinterpret_cast<FxOperation*>(object)->runner = nullptr;
  gParentClass->finalize(object);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  Runner* runner = RunnerOf(object);
  if (runner == nullptr || id == 0 || id > runner->values.size()) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    return;
  }
  try {
    std::lock_guard<std::mutex> lock(runner->valuesMutex);
    Value& v = runner->values[id - 1];
    switch (runner->catalog.properties[id - 1].kind) {
      case PropertyKind::kPopup:
        v.number = g_value_get_enum(value);
        break;
      case PropertyKind::kCheckbox:
        v.number = g_value_get_boolean(value) ? 1.0 : 0.0;
        break;
      case PropertyKind::kPath: {
        const char* text = g_value_get_string(value);
        v.text = text != nullptr ? text : "";
        break;
      }
      default:
        v.number = g_value_get_double(value);
        break;
    }
  } catch (...) {
  }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  Runner* runner = RunnerOf(object);
  if (runner == nullptr || id == 0 || id > runner->values.size()) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    return;
  }
  std::lock_guard<std::mutex> lock(runner->valuesMutex);
  const Value& v = runner->values[id - 1];
  switch (runner->catalog.properties[id - 1].kind) {
    case PropertyKind::kPopup:
      g_value_set_enum(value, static_cast<gint>(v.number));
      break;
    case PropertyKind::kCheckbox:
      g_value_set_boolean(value, v.number != 0.0);
      break;
    case PropertyKind::kPath:
      g_value_set_string(value, v.text.c_str());
      break;
    default:
      g_value_set_double(value, v.number);
      break;
  }
}

const GeglRectangle* InputBox(GeglOperation* operation) {
  return gegl_operation_source_get_bounding_box(operation, "input");
}

void Prepare(GeglOperation* operation) {
  // The map is taken in its own colour space, as `fxhost render` takes
  // every file's values as they are.
  const Babl* source = gegl_operation_get_source_format(operation, "input");
  const render_host::Depth depth = DepthFor(source);
  gegl_operation_set_format(operation, "input", ExchangeFor(source, depth).format);
  gegl_operation_set_format(
      operation, "aux",
      ExchangeFor(gegl_operation_get_source_format(operation, "aux"), depth).format);
  gegl_operation_set_format(operation, "output", Rgba(depth, SpaceOf(source)));
}

GeglRectangle BoundingBox(GeglOperation* operation) {
  const GeglRectangle* box = InputBox(operation);
  return box != nullptr ? *box : GeglRectangle{0, 0, 0, 0};
}

GeglRectangle RequiredForOutput(GeglOperation* operation, const gchar* pad,
                                const GeglRectangle* /*roi*/) {
  const GeglRectangle* box = gegl_operation_source_get_bounding_box(operation, pad);
  return box != nullptr ? *box : GeglRectangle{0, 0, 0, 0};
}

GeglRectangle WholeInput(GeglOperation* operation, const GeglRectangle* /*roi*/) {
  return BoundingBox(operation);
}

GeglRectangle InvalidatedByChange(GeglOperation* operation, const gchar* /*pad*/,
                                  const GeglRectangle* /*roi*/) {
  return BoundingBox(operation);
}

gboolean Process(GeglOperation* operation, GeglBuffer* input, GeglBuffer* aux, GeglBuffer* output,
                 const GeglRectangle* result, gint /*level*/) {
  Runner* runner = RunnerOf(operation);
  if (runner == nullptr) {
    gegl_buffer_copy(input, result, GEGL_ABYSS_NONE, output, result);
    return TRUE;
  }
  runner->Process(operation, input, aux, output, *result);
  return TRUE;
}

GParamSpec* SpecOf(const Catalog& c, size_t i) {
  const Property& p = c.properties[i];
  const auto flags =
      static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | GEGL_PARAM_PAD_INPUT);
  const std::string blurb = p.group.empty() ? p.blurb : p.group + ": " + p.blurb;
  GParamSpec* pspec = nullptr;
  switch (p.kind) {
    case PropertyKind::kPopup:
      pspec = gegl_param_spec_enum(p.name.c_str(), p.nick.c_str(), blurb.c_str(), c.enumTypes[i],
                                   p.defaultChoice, flags);
      break;
    case PropertyKind::kCheckbox:
      pspec = g_param_spec_boolean(p.name.c_str(), p.nick.c_str(), blurb.c_str(),
                                   p.defaultNumber != 0.0, flags);
      break;
    case PropertyKind::kPath:
      pspec = gegl_param_spec_string(p.name.c_str(), p.nick.c_str(), blurb.c_str(), FALSE, FALSE,
                                     "", flags);
      break;
    default: {
      pspec =
          gegl_param_spec_double(p.name.c_str(), p.nick.c_str(), blurb.c_str(), p.minimum,
                                 p.maximum, p.defaultNumber, p.uiMinimum, p.uiMaximum, 1.0, flags);
      gegl_param_spec_double_set_digits(GEGL_PARAM_SPEC_DOUBLE(pspec), p.digits);
      if (p.kind == PropertyKind::kAngle) {
        gegl_param_spec_set_property_key(pspec, "unit", "degree");
      } else if (p.kind == PropertyKind::kPointX || p.kind == PropertyKind::kPointY) {
        gegl_param_spec_set_property_key(pspec, "unit", "pixel-coordinate");
        gegl_param_spec_set_property_key(pspec, "axis",
                                         p.kind == PropertyKind::kPointX ? "x" : "y");
      }
      break;
    }
  }
  // GEGL's UI hints know no groups; the group is kept as a key for those
  // that read it.
  if (pspec != nullptr && !p.group.empty())
    gegl_param_spec_set_property_key(pspec, "group", p.group.c_str());
  return pspec;
}

void ClassInit(gpointer klass, gpointer classData) {
  const Catalog& c = *static_cast<const Catalog*>(classData);
  reinterpret_cast<FxOperationClass*>(klass)->catalog = &c;
  gParentClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));

  GObjectClass* object = G_OBJECT_CLASS(klass);
  object->finalize = Finalize;
  object->set_property = SetProperty;
  object->get_property = GetProperty;

  GeglOperationClass* operation = GEGL_OPERATION_CLASS(klass);
  operation->prepare = Prepare;
  operation->get_bounding_box = BoundingBox;
  operation->get_required_for_output = RequiredForOutput;
  operation->get_cached_region = WholeInput;
  operation->get_invalidated_by_change = InvalidatedByChange;
  operation->threaded = FALSE;  // one render of the whole input per call

  GeglOperationComposerClass* composer = GEGL_OPERATION_COMPOSER_CLASS(klass);
  composer->process = Process;
  composer->aux_label = kMapLayerName;
  composer->aux_description = "the map; the input itself when nothing is connected";

  for (size_t i = 0; i < c.properties.size(); ++i) {
    if (GParamSpec* pspec = SpecOf(c, i))
      g_object_class_install_property(object, static_cast<guint>(i + 1), pspec);
  }
  const std::string description =
      c.module != nullptr ? c.description : c.identity->effectName + std::string(": ") + c.error;
  gegl_operation_class_set_keys(operation, "name", c.identity->opName, "title",
                                c.identity->effectName, "categories", "distort", "description",
                                description.c_str(), nullptr);
}

// Line n of the About text, whose lines end in carriage returns.
std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

Catalog* LoadCatalog(const EffectIdentity& identity) {
  auto c = std::make_unique<Catalog>();
  c->identity = &identity;
  try {
    const std::string self =
        render_host::Module::PathContaining(reinterpret_cast<const void*>(&LoadCatalog));
    auto effectModule = render_host::Module::Load(FindEffectModule(identity.effectName, self));
    render_host::EffectInstance probe(effectModule);
    c->description = FirstLine(probe.About());
    c->params = probe.params();
    c->properties = PropertiesOf(c->params);
    c->module = std::move(effectModule);
  } catch (const std::exception& e) {
    c->error = e.what();
  }
  for (const render_host::ParamInfo& p : c->params) {
    if (p.type == PF_Param_LAYER && p.name == kMapLayerName) c->mapLayer = &p;
  }
  // The popups' enum values, by property; GLib keeps the names and the
  // arrays.
  c->enumValues.resize(c->properties.size());
  c->enumTypes.assign(c->properties.size(), 0);
  for (size_t i = 0; i < c->properties.size(); ++i) {
    const Property& p = c->properties[i];
    if (p.kind != PropertyKind::kPopup) continue;
    std::vector<GEnumValue>& values = c->enumValues[i];
    for (size_t k = 0; k < p.choiceNicks.size(); ++k) {
      values.push_back({static_cast<gint>(k), g_intern_string(p.info.choices[k].c_str()),
                        g_intern_string(p.choiceNicks[k].c_str())});
    }
    values.push_back({0, nullptr, nullptr});
  }
  return c.release();
}

}  // namespace

void RegisterOperations(GTypeModule* module) {
  for (size_t e = 0; e < std::size(kEffects); ++e) {
    try {
      if (gCatalogs[e] == nullptr) gCatalogs[e] = LoadCatalog(kEffects[e]);
    } catch (...) {
      continue;  // out of memory: no operation
    }
    // A module loaded again registers every type it registered before.
    Catalog& c = *gCatalogs[e];
    for (size_t i = 0; i < c.properties.size(); ++i) {
      if (c.properties[i].kind != PropertyKind::kPopup) continue;
      const std::string name = std::string(kEffects[e].typeName) + "-" + c.properties[i].name;
      c.enumTypes[i] = g_type_module_register_enum(module, g_intern_string(name.c_str()),
                                                   c.enumValues[i].data());
    }
    const GTypeInfo info = {
        sizeof(FxOperationClass), nullptr, nullptr,      ClassInit, nullptr, gCatalogs[e],
        sizeof(FxOperation),      0,       InstanceInit, nullptr,
    };
    gegl_module_register_type(module, GEGL_TYPE_OPERATION_COMPOSER, kEffects[e].typeName, &info,
                              static_cast<GTypeFlags>(0));
  }
}

}  // namespace gegl
