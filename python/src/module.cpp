// _fxhost: the compiled half of the Python package. The package's Python
// half (fxhost/__init__.py) turns keyword arguments into render requests and
// holds the documentation; here arrays become worlds, the GIL is released
// around everything that does not touch Python objects, and errors become
// Python exceptions.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <signal.h>

#include <atomic>
#include <exception>

#include "core/media_library.h"
#include "core/messages.h"
#include "core/param_listing.h"
#include "core/plugin_search.h"
#include "python/src/array_world.h"
#include "python/src/job_renderer.h"
#include "python/src/script_effect.h"

namespace py = pybind11;

namespace python {
namespace {

PyObject* gRenderErrorType = nullptr;

// The view of an H x W (grey) or H x W x 1 to 4 (grey, grey and alpha, RGB,
// RGBA) uint8, uint16 or float32 array; `what` names it in messages
// ("image", "parameter 'Map Layer'").
ImageView ViewOf(const py::array& array, const std::string& what) {
  const py::dtype dtype = array.dtype();
  const bool u8 = dtype.equal(py::dtype::of<uint8_t>());
  const bool u16 = dtype.equal(py::dtype::of<uint16_t>());
  const bool f32 = dtype.equal(py::dtype::of<float>());
  if (!u8 && !u16 && !f32) {
    throw UsageProblem(what + ": the array's dtype is " +
                       py::str(static_cast<py::handle>(dtype)).cast<std::string>() +
                       "; it must be uint8 (8 bits), uint16 (16 bits) or float32 (scene-linear, "
                       "1.0 full), in native byte order");
  }
  const bool flat = array.ndim() == 2;
  if (!flat && (array.ndim() != 3 || array.shape(2) < 1 || array.shape(2) > 4)) {
    std::string shape;
    for (py::ssize_t i = 0; i < array.ndim(); ++i) {
      shape += (i ? ", " : "") + std::to_string(array.shape(i));
    }
    throw UsageProblem(
        what + ": the array's shape is (" + shape +
        "); it must be H x W x 4 (RGBA), H x W x 3 (RGB), H x W x 2 (grey and alpha) "
        "or H x W (grey)");
  }
  const py::ssize_t h = array.shape(0), w = array.shape(1);
  if (h < 1 || w < 1 || h > render_host::kMaxWorldSide || w > render_host::kMaxWorldSide) {
    throw UsageProblem(what + ": " + std::to_string(w) + " x " + std::to_string(h) +
                       " pixels is not allowed: each side must be 1 to " +
                       std::to_string(render_host::kMaxWorldSide) + " pixels");
  }
  ImageView view;
  // Only read through this view; the const is numpy's to keep.
  view.data = static_cast<uint8_t*>(const_cast<void*>(array.data()));
  view.height = static_cast<int>(h);
  view.width = static_cast<int>(w);
  view.channels = flat ? 1 : static_cast<int>(array.shape(2));
  view.depth = f32   ? render_host::Depth::kFloat
               : u16 ? render_host::Depth::k16
                     : render_host::Depth::k8;
  view.rowStride = array.strides(0);
  view.pixelStride = array.strides(1);
  view.channelStride = flat ? 0 : array.strides(2);
  return view;
}

// A new contiguous array of the world's size, depth and `channels`; H x W
// when `flat` (one channel).
py::array ArrayFor(int width, int height, render_host::Depth depth, int channels, bool flat,
                   ImageView* view) {
  std::vector<py::ssize_t> shape{height, width};
  if (!flat) shape.push_back(channels);
  py::array array = depth == render_host::Depth::kFloat ? py::array(py::array_t<float>(shape))
                    : depth == render_host::Depth::k16  ? py::array(py::array_t<uint16_t>(shape))
                                                        : py::array(py::array_t<uint8_t>(shape));
  view->data = static_cast<uint8_t*>(array.mutable_data());
  view->height = height;
  view->width = width;
  view->channels = channels;
  view->depth = depth;
  view->rowStride = array.strides(0);
  view->pixelStride = array.strides(1);
  view->channelStride = flat ? 0 : array.strides(2);
  return array;
}

// Ctrl-C during a render on the main thread. Python's own handler only notes
// the signal for the interpreter, which is not running, so while the render
// runs a handler of ours cancels it (an atomic store, safe in a handler);
// Python's is put back afterwards and handed the signal.
std::atomic<ScriptEffect*> gInterruptTarget{nullptr};
std::atomic<bool> gInterruptSeen{false};
// A signal handler may only use atomics that are lock-free, since it could interrupt the very
// thread that holds the lock.
static_assert(std::atomic<ScriptEffect*>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

void StopRenderOnInterrupt(int) {
  gInterruptSeen.store(true);
  if (ScriptEffect* effect = gInterruptTarget.load()) effect->Cancel();
}

PF_Err RenderCatchingInterrupt(ScriptEffect& effect, bool* interrupted) {
  struct sigaction ours {
  }, previous{};
  ours.sa_handler = StopRenderOnInterrupt;
  sigemptyset(&ours.sa_mask);
  gInterruptSeen.store(false);
  gInterruptTarget.store(&effect);
  if (sigaction(SIGINT, &ours, &previous) != 0) {
    gInterruptTarget.store(nullptr);
    return effect.Render();
  }
  PF_Err err = PF_Err_NONE;
  std::exception_ptr error;
  try {
    err = effect.Render();
  } catch (...) {
    error = std::current_exception();
  }
  sigaction(SIGINT, &previous, nullptr);
  gInterruptTarget.store(nullptr);
  *interrupted = gInterruptSeen.load();
  if (error) std::rethrow_exception(error);
  return err;
}

py::tuple Render(ScriptEffect& effect, const py::array& image,
                 const std::vector<std::pair<std::string, std::string>>& values,
                 const std::vector<std::pair<std::string, py::array>>& layers,
                 const std::vector<py::tuple>& masks, int64_t frame,
                 const std::vector<std::pair<std::string, std::string>>& settings,
                 bool interruptible) {
  RenderRequest request;
  request.options = RenderOptions(settings, frame);
  const uint32_t downsample = request.options.downsample;
  const int threads = request.options.threads;
  request.image = ViewOf(image, "image");
  for (const auto& [name, text] : values) request.values.push_back({name, text});
  for (const auto& [name, array] : layers) {
    request.layers.push_back({name, ViewOf(array, "parameter " + core::Quoted(name))});
  }
  // (label, text) or (label, vertices, closed), vertices as 6 numbers each.
  for (const py::tuple& mask : masks) {
    RenderRequest::MaskArg arg;
    arg.label = mask[0].cast<std::string>();
    if (mask.size() == 2) {
      arg.text = mask[1].cast<std::string>();
    } else {
      render_host::MaskShape shape;
      for (const auto& v : mask[1].cast<std::vector<std::array<double, 6>>>()) {
        shape.vertices.push_back({{v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}});
      }
      shape.closed = mask[2].cast<bool>();
      arg.shape = std::move(shape);
    }
    request.masks.push_back(std::move(arg));
  }
  request.frame = frame;

  // The output as the host will make it: the input's size reduced by the
  // downsample, rounded up.
  const int width = static_cast<int>((request.image.width + downsample - 1) / downsample);
  const int height = static_cast<int>((request.image.height + downsample - 1) / downsample);
  // The input's dtype; a float image rendered by a plug-in without float
  // worlds comes back as float from the 16-bit output.
  const render_host::Depth depth = request.image.depth;
  ImageView outView;
  py::array out =
      ArrayFor(width, height, depth, request.image.channels, image.ndim() == 2, &outView);

  std::vector<std::string> warnings;
  PF_Err err = PF_Err_NONE;
  bool interrupted = false;
  {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(effect.mutex());
    warnings = effect.Apply(request);
    err = interruptible ? RenderCatchingInterrupt(effect, &interrupted) : effect.Render();
    if (err == PF_Err_NONE) {
      const render_host::World& world = effect.output();
      if (world.width() != width || world.height() != height) {
        throw RenderFailure(effect.name() + ": the output is " + std::to_string(world.width()) +
                                " x " + std::to_string(world.height()) + " pixels, not " +
                                std::to_string(width) + " x " + std::to_string(height),
                            std::nullopt);
      }
      WorldToView(world, outView, threads);
    }
  }
  if (interrupted) {
    // Python's handler runs now: KeyboardInterrupt, or the script's own.
    PyErr_SetInterrupt();
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
  if (err != PF_Err_NONE) throw RenderFailure(RenderFailureMessage(effect.name(), err, frame), err);
  return py::make_tuple(out, warnings);
}

py::list Plugins() {
  py::list list;
  for (const core::PluginFile& plugin : core::FindPlugins()) {
    list.append(py::make_tuple(plugin.name, plugin.path, core::AboutFirstLine(plugin.path)));
  }
  return list;
}

// The file's pixels in the file's own channels: grey (H x W), grey and
// alpha, RGB or RGBA.
py::array ReadImageArray(const std::string& path) {
  core::ImageLayout layout;
  render_host::World world = ForScript([&] {
    py::gil_scoped_release release;
    const core::MediaLibrary& media = core::Media();
    layout = media.ReadImageHeader(path, "image");
    const render_host::Depth depth = layout.floatBits > 0 ? render_host::Depth::kFloat
                                     : layout.deep        ? render_host::Depth::k16
                                                          : render_host::Depth::k8;
    return media.ReadImage(path, depth, "image");
  });
  const int channels = (layout.grey ? 1 : 3) + (layout.alpha ? 1 : 0);
  ImageView view;
  py::array array =
      ArrayFor(world.width(), world.height(), world.depth(), channels, channels == 1, &view);
  py::gil_scoped_release release;
  WorldToView(world, view, 0);
  return array;
}

void WriteImageArray(const std::string& path, const py::array& image) {
  const ImageView view = ViewOf(image, "image");
  ForScript([&] {
    py::gil_scoped_release release;
    render_host::World world(view.width, view.height, view.depth);
    ViewToWorld(view, world, 0);
    // The file keeps the array's channels, as render's output keeps the
    // input's.
    core::Media().WriteImage(world, path, view.channels == 2 || view.channels == 4,
                             view.channels <= 2);
  });
}

}  // namespace
}  // namespace python

PYBIND11_MODULE(_fxhost, m) {
  using namespace python;
  m.doc() = "The compiled part of fxhost; use the fxhost package.";

  gRenderErrorType = PyErr_NewExceptionWithDoc(
      "fxhost.RenderError",
      "A module that failed to load or set up, or a render that failed. `code` is the "
      "plug-in's error code (an int), or None when it returned none.",
      PyExc_RuntimeError, nullptr);
  m.add_object("RenderError", py::handle(gRenderErrorType));
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const RenderFailure& e) {
      py::object error =
          py::reinterpret_steal<py::object>(PyObject_CallFunction(gRenderErrorType, "s", e.what()));
      if (!error) return;  // the call's own error is pending
      error.attr("code") = e.code() ? py::object(py::int_(*e.code())) : py::object(py::none());
      PyErr_SetObject(gRenderErrorType, error.ptr());
    } catch (const UsageProblem& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const FileProblem& e) {
      PyErr_SetString(PyExc_OSError, e.what());
    }
  });

  m.def("_set_plugin_folder", &core::SetInstalledPluginFolder);
  m.def("_add_media_folder", &core::AddMediaModuleFolder);
  m.def("_plugin_folders", &core::PluginFolders);
  m.def("_plugins", &Plugins);
  m.def("_settings", &ScriptSettings);
  m.def("_params_json", [](const std::string& plugin) {
    OpenForScript(plugin);  // the module's own failures as such
    return ForScript([&] { return core::ParamsJson(plugin); });
  });
  m.def("_read_image", &ReadImageArray);
  // Removes the temporary files that dead processes of this machine left
  // beside `target` (as an output file's first write in a folder does),
  // leaving `target` as it is.
  m.def("_remove_stale_temporaries", [](const std::string& target) {
    ForScript([&] {
      py::gil_scoped_release release;
      core::Media().RemoveStaleTemporaries(target);
    });
  });
  m.def("_write_image", &WriteImageArray);

  py::class_<JobRenderer>(m, "_JobRenderer")
      .def(py::init([](const std::string& job, const std::string& output, const std::string& input,
                       const std::string& frames, int threads, bool allowJobModules) {
        py::gil_scoped_release release;
        return new JobRenderer(job, output, input, frames, threads, allowJobModules);
      }))
      .def_property_readonly("frames", &JobRenderer::frames)
      .def("outputs", &JobRenderer::outputs)
      .def("inputs", &JobRenderer::inputs)
      .def_property_readonly("warnings", &JobRenderer::warnings)
      .def("render", &JobRenderer::Render, py::call_guard<py::gil_scoped_release>())
      .def("cancel", &JobRenderer::Cancel);

  py::class_<ScriptEffect>(m, "_Effect")
      .def(py::init([](const std::string& nameOrPath) {
        py::gil_scoped_release release;
        return new ScriptEffect(nameOrPath);
      }))
      .def_property_readonly("name", &ScriptEffect::name)
      .def_property_readonly("path", &ScriptEffect::path)
      .def("render", &Render)
      .def("cancel", &ScriptEffect::Cancel)
      .def_property_readonly("render_seconds", &ScriptEffect::renderSeconds);
}
