"""Render numpy images with effect plug-ins through the fxhost render host.

    import fxhost, numpy as np
    image = np.zeros((1080, 1920, 4), np.uint8)           # H x W x RGBA
    fx = fxhost.Effect("tessavane")                        # loaded and set up once
    out = fx.render(image, params={"Map Layer": "blob.png",
                                   "Displacement Amount": 1500})

Values are named and written as with ``fxhost render --set`` and checked the
same way, with the same messages: a bad value raises ValueError, a render that
fails raises fxhost.RenderError (with the plug-in's error code in ``.code``),
an unreadable layer file raises OSError. Renders release the GIL, so Effect
objects render in parallel on Python threads; Ctrl-C during a render on the
main thread cancels it and raises KeyboardInterrupt.

The same effects render image sequences from job files on a Dask cluster:
``python3 -m fxhost.farm JOB.json`` (see fxhost.farm).
"""

import fractions
import json
import numbers
import os
import signal
import threading
import warnings
from typing import NamedTuple

import numpy as np

from . import _fxhost, _paths
from ._fxhost import RenderError

__all__ = ["Effect", "PluginInfo", "RenderError", "params", "plugins", "read_image", "render",
           "write_image"]


def _beside(path):
    return path if os.path.isabs(path) else os.path.normpath(
        os.path.join(os.path.dirname(__file__), path))


_fxhost._set_plugin_folder(_beside(_paths.PLUGIN_DIR))
# Image and movie files are read and written by a module of their own,
# loaded with the first file: importing this package loads no image library.
_fxhost._add_media_folder(_beside(_paths.MEDIA_DIR))

#: The fxhost command-line tool that belongs to this copy of the package.
TOOL = _beside(_paths.TOOL)

class PluginInfo(NamedTuple):
    """A plug-in module found on the plug-in path."""

    name: str   #: the module file's name without extension: "Tessavane"
    path: str   #: the module file
    about: str  #: the first line of its About text (or why it cannot be used)


def plugins():
    """The plug-ins found, by name: the folders of FXHOST_PLUGIN_PATH first,
    then this copy's own plug-in folder. Returns a list of PluginInfo."""
    return [PluginInfo(*p) for p in _fxhost._plugins()]


def params(name):
    """The parameters of plug-in `name` (a name or a module file's path), as
    ``fxhost params NAME --json`` gives them: a dict with "plugin" and
    "params", a list of dicts (index, name, type, id, settable, default,
    and per type min/max, choices, ...)."""
    return json.loads(_fxhost._params_json(name))


def read_image(path):
    """An image file as an array of the file's own channels: H x W for a
    grey file, H x W x 2 for grey and alpha, H x W x 3 for RGB, H x W x 4
    for RGBA; float32 for files of floats (OpenEXR, float TIFF: the values
    as they are, straight, NaN read as 0 and infinities as the file type's
    largest value, with a warning), uint16 for other files of more than 8
    bits (converted as ``fxhost render`` reads them), else uint8."""
    return _fxhost._read_image(os.fspath(path))


def write_image(path, image):
    """Writes a uint8, uint16 or float32 array (H x W grey, or H x W x 2, 3
    or 4: grey and alpha, RGB, RGBA) to `path`, whose extension picks the
    format (.png, .tif, .exr, .jpg), as ``fxhost render`` writes its output:
    complete or not at all, in the array's channels where the format has
    them. float32 goes into .exr and .tif as 32-bit floats, exactly; into
    .png and .jpg as 16 bits, clamped to 0..1 with a warning that counts the
    pixels."""
    _fxhost._write_image(os.fspath(path), image)


#: The render settings a script gives by keyword, with their help: the
#: settings table's rows that Python takes.
_SETTINGS = dict(_fxhost._settings())


def _setting_text(name, value):
    """A setting's keyword value as the text its command-line option takes."""
    if name == "fps":
        return _rate_text(value)
    return str(value)


def _value_text(name, value):
    """A Python value as the text --set takes, or None for a layer array."""
    if isinstance(value, np.ndarray):
        return None
    if value is None:
        return "none"
    if isinstance(value, (bool, np.bool_)):
        return "on" if value else "off"
    if isinstance(value, numbers.Integral):
        return str(int(value))
    if isinstance(value, numbers.Real):
        return repr(float(value))
    if isinstance(value, (str, os.PathLike)):
        return os.fspath(value)
    if isinstance(value, (tuple, list)) and len(value) == 2 and all(
            isinstance(v, numbers.Real) and not isinstance(v, bool) for v in value):
        return f"{_value_text(name, value[0])},{_value_text(name, value[1])}"
    raise TypeError(f"parameter '{name}': a {type(value).__name__} is not a value; give a "
                    "number, a bool, text, an (x, y) point, a numpy array or None")


def _pair(value, what):
    try:
        x, y = value
        return float(x), float(y)
    except (TypeError, ValueError):
        raise ValueError(f"{what}: expected an (x, y) pair of numbers, got {value!r}") from None


def _mask_arg(index, mask):
    """(label, text) for path data, (label, vertices, closed) for vertices."""
    label = f"masks[{index}]"
    if isinstance(mask, (str, os.PathLike)):
        text = os.fspath(mask)
        shown = text if len(text) <= 60 else text[:57] + "..."
        return (f"{label} '{shown}'", text)
    closed = False
    vertices = mask
    if isinstance(mask, dict):
        vertices = mask.get("vertices")
        closed = bool(mask.get("closed", False))
        unknown = set(mask) - {"vertices", "closed"}
        if unknown or vertices is None:
            raise ValueError(f"{label}: a mask given as a dict has 'vertices' and 'closed' "
                             f"only, not {sorted(unknown) or 'no vertices'}")
    try:
        vertices = list(vertices)
    except TypeError:
        raise ValueError(f"{label}: expected SVG path data or a list of vertices, got "
                         f"{type(mask).__name__}") from None
    rows = []
    for i, v in enumerate(vertices):
        what = f"{label}, vertex {i}"
        try:
            parts = list(v)
        except TypeError:
            parts = []
        if len(parts) == 2:
            x, y = _pair(parts, what)
            rows.append((x, y, 0.0, 0.0, 0.0, 0.0))
        elif len(parts) == 4:
            x, y = _pair(parts[:2], what)
            rows.append((x, y, *_pair(parts[2], what + " in-tangent"),
                         *_pair(parts[3], what + " out-tangent")))
        else:
            raise ValueError(f"{what}: expected (x, y) or (x, y, in-tangent, out-tangent), "
                             f"got {v!r}")
    return (label, rows, closed)


def _rate_text(fps):
    """A frame rate as the command line's --fps takes it: "24", "30000/1001"."""
    if isinstance(fps, bool):
        return str(fps)
    if isinstance(fps, float):
        try:
            rate = fractions.Fraction(repr(fps))
        except ValueError:  # nan, inf
            return repr(fps)
        return f"{rate.numerator}/{rate.denominator}"
    if isinstance(fps, fractions.Fraction):
        return f"{fps.numerator}/{fps.denominator}"
    return str(fps)


def _frame_at(time, rate):
    """The frame at `time` seconds, which must fall on one."""
    seconds = fractions.Fraction(repr(time)) if isinstance(time, float) else fractions.Fraction(
        time)
    frame = seconds * rate
    if frame.denominator != 1:
        raise ValueError(f"time {time} s is not on a frame at {rate} frames a second "
                         f"(it is frame {float(frame):.6g}); give frame= instead")
    return int(frame)


def _interruptible():
    """Whether Ctrl-C can reach a render from here: on the main thread, while
    Python handles SIGINT."""
    if threading.current_thread() is not threading.main_thread():
        return False
    return callable(signal.getsignal(signal.SIGINT))


class Effect:
    """One effect instance, kept alive across renders: its global and
    parameter setup run once, when it is made.

    `name_or_path` is a plug-in's name ("tessavane", any case), as
    fxhost.plugins() lists them, or a module file's path. An unknown name
    raises ValueError listing the plug-ins found; a module that does not load
    or set up raises RenderError.

    One Effect renders one image at a time (a second thread's render waits);
    several Effect objects render in parallel.
    """

    def __init__(self, name_or_path):
        self._fx = _fxhost._Effect(os.fspath(name_or_path))
        self._params = None

    @property
    def name(self):
        """The plug-in's name: "Tessavane"."""
        return self._fx.name

    @property
    def path(self):
        """The module file."""
        return self._fx.path

    @property
    def render_seconds(self):
        """Seconds the last render spent in the host's render command alone
        (what ``fxhost render --stats`` reports as render), without turning
        arrays into worlds and back."""
        return self._fx.render_seconds

    @property
    def params(self):
        """The parameters, as fxhost.params() gives them."""
        if self._params is None:
            self._params = params(self.path)
        return self._params

    def __repr__(self):
        return f"fxhost.Effect({self.name!r})"

    def render(self, image, params=None, masks=None, frame=0, time=None, **settings):
        """Renders `image` and returns the output: a new array of the input's
        dtype and channels, and its size (reduced by `resolution`).

        image
            H x W x 4 (RGBA), H x W x 3 (RGB), H x W x 2 (grey and alpha) or
            H x W (grey) numpy array, C-contiguous or not, taken as the
            command line takes image files of those channels. uint8 renders an 8-bit world; uint16 a 16-bit world, its
            0..65535 values converted exactly as 16-bit image files are
            (and back); float32 a scene-linear float world (1.0 full, values
            above 1 and below 0 kept), as is, for a plug-in that renders
            float, else as 16 bits. Without alpha the image is opaque.
        params
            {name: value} by the parameters' registered names (see
            Effect.params); the others keep their defaults. Values as
            ``--set`` takes them: numbers for sliders, degrees for angles,
            (x, y) in pixels for points (or "X,Y"), a choice's text or its
            1-based number for popups, bools (or "on"/"off") for checkboxes,
            a mask number (or None) for paths. Layers take a numpy array
            (any of the image's layouts, any size, converted to the render's
            depth as a file would be), an image file's name (a %04d pattern takes
            `frame`), "self" or None. A bad name or value raises ValueError
            with the command line's message; a float slider's value outside
            its range is clamped with a warning.
        masks
            The input layer's masks, numbered from 1 for path parameters: SVG
            path data strings ("M 0 0 C 30 0 60 40 90 40", in the input's
            pixels; several subpaths make several masks; "@FILE.svg" and
            "@FILE.json" read files), or lists of vertices (x, y, in-tangent,
            out-tangent), tangents as (dx, dy) offsets from the vertex, or
            just (x, y); {"vertices": [...], "closed": True} closes one.
        frame
            The frame rendered; with the frame rate, the time the plug-in
            sees.
        time
            Seconds, instead of `frame`: must fall on a frame at `fps`.
        settings
            The render's settings by keyword, as the command line's options
            take them (the list below; fps also takes 23.976 or a
            fractions.Fraction). "resolution" renders the image box-filtered
            down by 2, 3 or 4, as a compositing host does.

        A render that fails raises RenderError with the plug-in's code in
        `.code`; Ctrl-C (on the main thread) cancels the render and raises
        KeyboardInterrupt; Effect.cancel() from another thread makes it raise
        RenderError with code fxhost.CANCELLED. The GIL is released while the
        render runs.
        """
        return self._render(2, image, params, masks, frame, time, settings)

    def _render(self, stacklevel, image, params, masks, frame, time, settings):
        unknown = set(settings) - set(_SETTINGS)
        if unknown:
            raise TypeError(f"render() got unexpected keyword arguments {sorted(unknown)}")
        if not isinstance(image, np.ndarray):
            raise TypeError(f"image: expected a numpy array, got {type(image).__name__}")
        values, layers = [], []
        for name, value in (params or {}).items():
            if not isinstance(name, str):
                raise TypeError(f"parameter names are text, not {type(name).__name__}")
            text = _value_text(name, value)
            if text is None:
                layers.append((name, value))
            else:
                values.append((name, text))
        if isinstance(masks, (str, os.PathLike)):
            masks = [masks]
        mask_args = [_mask_arg(i, m) for i, m in enumerate(masks or [])]
        texts = {name: _setting_text(name, value) for name, value in settings.items()}
        rate = texts.get("fps", "24")
        if time is not None:
            try:
                fraction = fractions.Fraction(rate)
            except (ValueError, ZeroDivisionError):
                fraction = None  # the rate's own message follows
            if fraction is not None and fraction > 0:
                frame = _frame_at(time, fraction)
        if isinstance(frame, bool) or not isinstance(frame, numbers.Integral):
            raise ValueError(f"frame '{frame}': expected a whole number")
        out, notes = self._fx.render(
            image, values, layers, mask_args, int(frame), list(texts.items()), _interruptible())
        for note in notes:
            warnings.warn(note, RuntimeWarning, stacklevel=stacklevel + 1)
        return out

    def cancel(self):
        """Cancels the render running on another thread: it raises
        RenderError with code fxhost.CANCELLED. Safe to call at any time."""
        self._fx.cancel()


#: RenderError.code of a render stopped by Effect.cancel().
CANCELLED = 517


def render(name, image, **kw):
    """One render with a new Effect(name): fxhost.render("tessavane", image,
    params={...}). Takes Effect.render's arguments. To render many images
    with one effect, make an Effect once and call its render()."""
    args = dict(params=None, masks=None, frame=0, time=None)
    settings = {k: v for k, v in kw.items() if k not in args}
    args.update({k: v for k, v in kw.items() if k in args})
    return Effect(name)._render(2, image, settings=settings, **args)


Effect.render.__doc__ += "\n        Settings:\n" + "".join(
    f"            {name}: {help}\n" for name, help in _SETTINGS.items())
