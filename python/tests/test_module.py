"""The Python module against the command line: the same bytes, the same
messages; threads, Ctrl-C and failing plug-ins."""

import json
import os
import signal
import threading

import numpy as np
import pytest

import fxhost
from conftest import TEST_MODULES, cli, picture

MASK_VERTICES = [(10, 60, (0, 0), (30, -40)), (90, 20, (-20, 0), (20, 10)), (150, 70, (0, 0),
                                                                           (0, 0))]
MASK_PATH = "M 10 60 C 40 20 70 20 90 20 C 110 30 150 70 150 70"

# (name, plug-in, deep, params for the module, --set values for the CLI,
#  module masks, CLI masks); "MAP" stands for the map picture, an array for
#  the module and its file for the command line.
CASES = [
    ("tessavane-8", "tessavane", False,
     {"Map Layer": "MAP", "Displacement Amount": 900, "Angle": 30.5, "Antialiasing": True,
      "Smooth Map Layer": "5x5", "Offset": (12, 7.5)},
     ["Map Layer=MAP", "Displacement Amount=900", "Angle=30.5", "Antialiasing=on",
      "Smooth Map Layer=5x5", "Offset=12,7.5"], [], []),
    ("tessavane-16", "tessavane", True,
     {"Map Layer": "MAP", "Displacement Amount": 1200, "Map Behaviour": "Tile"},
     ["Map Layer=MAP", "Displacement Amount=1200", "Map Behaviour=Tile"], [], []),
    ("orrelin-8-vertices", "orrelin", False,
     {"Path": 1, "Map Layer": "MAP", "Displacement Amount": 40, "Map Time Scale": 10,
      "Layer Tiling": "Mirrored Tile"},
     ["Path=1", "Map Layer=MAP", "Displacement Amount=40", "Map Time Scale=10",
      "Layer Tiling=Mirrored Tile"], [MASK_VERTICES], [MASK_PATH]),
    ("orrelin-16-self", "orrelin", True,
     {"Path": 1, "Map Layer": "self", "Displacement Amount": 25, "Path Behaviour": "Loop"},
     ["Path=1", "Map Layer=self", "Displacement Amount=25", "Path Behaviour=Loop"],
     [MASK_PATH], [MASK_PATH]),
]


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_render_is_the_command_lines_bytes(case, files, tmp_path):
    name, plugin, deep, params, sets, masks, cli_masks = case
    image = picture(90, 160, 1, deep)
    map_image = picture(70, 110, 2, deep)
    inp = files("in.png", image)
    map_file = files("map.png", map_image)
    out = tmp_path / "out.png"
    args = ["render", plugin, "-i", inp, "-o", out, "--frames", "3", "--fps", "25"]
    for s in sets:
        args += ["--set", s.replace("MAP", str(map_file))]
    for m in cli_masks:
        args += ["--mask", m]
    cli(*args)
    expected = fxhost.read_image(out)
    assert expected.dtype == image.dtype

    params = {k: (map_image if v == "MAP" else v) for k, v in params.items()}
    fx = fxhost.Effect(plugin)
    got = fx.render(image, params=params, masks=masks, frame=3, fps=25)
    assert got.dtype == image.dtype and got.shape == image.shape
    np.testing.assert_array_equal(got, expected)
    assert not np.array_equal(got, image), "the case should displace something"

    # Any strides give the same bytes; so does a layer given as a file, and
    # an RGB image is the RGBA one with full alpha, less the alpha.
    strided = np.asfortranarray(image)
    assert fx.render(strided, params=params, masks=masks, frame=3, fps=25).tobytes() == \
        got.tobytes()
    reversed_view = image[::-1][::-1]
    assert fxhost.render(plugin, reversed_view, params=params, masks=masks, frame=3,
                         fps=25).tobytes() == got.tobytes()
    if "Map Layer" in params and params["Map Layer"] is map_image:
        by_file = dict(params, **{"Map Layer": str(map_file)})
        np.testing.assert_array_equal(fx.render(image, params=by_file, masks=masks, frame=3,
                                                fps=25), expected)
    if not deep:
        opaque = image.copy()
        opaque[..., 3] = 255
        rgba = fx.render(opaque, params=params, masks=masks, frame=3, fps=25)
        rgb = fx.render(np.ascontiguousarray(opaque[..., :3]), params=params, masks=masks,
                        frame=3, fps=25)
        np.testing.assert_array_equal(rgb, rgba[..., :3])


@pytest.mark.parametrize("deep_image,deep_map", [(False, True), (True, False)])
def test_layers_of_the_other_depth_convert_as_their_files_do(deep_image, deep_map, files,
                                                             tmp_path):
    image = picture(50, 70, 15, deep_image)
    map_image = picture(40, 60, 16, deep_map)
    inp, map_file = files("in.png", image), files("map.png", map_image)
    # A 16-bit file keeps 15 bits of each value (a world's), so the array
    # compared is what the file holds.
    map_image = fxhost.read_image(map_file)
    out = tmp_path / "out.png"
    cli("render", "tessavane", "-i", inp, "-o", out, "--set", f"Map Layer={map_file}", "--set",
        "Displacement Amount=1500")
    got = fxhost.render("tessavane", image, params={"Map Layer": map_image,
                                                    "Displacement Amount": 1500})
    np.testing.assert_array_equal(got, fxhost.read_image(out))


def test_values_persist_only_for_their_render():
    image = picture(40, 60, 3)
    fx = fxhost.Effect("tessavane")
    plain = fx.render(image)
    fx.render(image, params={"Map Layer": "self", "Displacement Amount": 2000})
    np.testing.assert_array_equal(fx.render(image), plain)


def test_clamped_values_warn_as_the_command_line_does(files, tmp_path):
    image = picture(8, 8, 14)
    inp = files("in.png", image)
    _, err = cli("render", "tessavane", "-i", inp, "-o", tmp_path / "o.png", "--set",
                 "Displacement Amount=500000")
    with pytest.warns(RuntimeWarning) as caught:
        fxhost.render("tessavane", image, params={"Displacement Amount": 500000})
    assert [f"fxhost: warning: {w.message}" for w in caught] == [
        line for line in err.splitlines() if "warning" in line]
    assert caught[0].filename == __file__


def test_resolution_and_quality_follow_the_command_line(files, tmp_path):
    image = picture(61, 93, 4)
    inp = files("in.png", image)
    out = tmp_path / "out.png"
    cli("render", "tessavane", "-i", inp, "-o", out, "--resolution", "third", "--quality", "low",
        "--set", "Map Layer=self", "--set", "Displacement Amount=700")
    got = fxhost.render("tessavane", image, params={"Map Layer": "self",
                                                   "Displacement Amount": 700},
                        resolution="third", quality="low")
    assert got.shape == (21, 31, 4)
    np.testing.assert_array_equal(got, fxhost.read_image(out))


# Values that --set refuses, and how the module gives them.
BAD_VALUES = [
    ("tessavane", "Angle", "abc", "abc"),
    ("tessavane", "Displacement Amount", "nan", float("nan")),
    ("tessavane", "Map Behaviour", "Sideways", "Sideways"),
    ("tessavane", "Map Behaviour", "9", 9),
    ("tessavane", "Antialiasing", "maybe", "maybe"),
    ("tessavane", "Offset", "1,2,3", "1,2,3"),
    ("tessavane", "Angel", "10", 10),
    ("orrelin", "Path", "2", 2),
]


@pytest.mark.parametrize("plugin,name,text,value", BAD_VALUES,
                         ids=[f"{b[1]}={b[2]}" for b in BAD_VALUES])
def test_bad_values_raise_the_command_lines_messages(plugin, name, text, value, files, tmp_path):
    image = picture(20, 30, 5)
    inp = files("in.png", image)
    status, err = cli("render", plugin, "-i", inp, "-o", tmp_path / "o.png", "--set",
                      f"{name}={text}", check=False)
    assert status == 2
    prefix = f"fxhost: --set '{name}={text}': "
    line = err.strip().splitlines()[-1]
    assert line.startswith(prefix), line
    with pytest.raises(ValueError) as raised:
        fxhost.render(plugin, image, params={name: value})
    assert str(raised.value) == "params: " + line[len(prefix):]
    assert not (tmp_path / "o.png").exists()


@pytest.mark.parametrize("kw,message", [
    ({"quality": "best"}, "quality 'best': the quality is high or low"),
    ({"resolution": "tiny"}, "resolution 'tiny'"),
    ({"fps": 0}, "fps '0'"),
    ({"time": 0.01, "fps": 24}, "is not on a frame"),
    ({"masks": ["M 0 0 L"]}, "masks[0] 'M 0 0 L': path data: position 7"),
    ({"threads": -1}, "threads '-1': expected a whole number from 0 to 1024"),
    ({"frame": -1}, "frame '-1': position 0: a frame number cannot be negative"),
    ({"masks": [[(0, 0), (1, 2, 3)]]}, "masks[0], vertex 1"),
    ({"masks": [[(0, 0), (float("inf"), 1)]]}, "masks[0], mask 1: "),
    ({"masks": [[(0, 0), (1e10, 0)]], "params": {"Path": 1}}, "mask 1 (masks[0]) is 1e+10 pixels long"),
], ids=lambda v: str(v)[:30])
def test_bad_arguments_raise_value_error(kw, message):
    with pytest.raises(ValueError, match=None) as raised:
        fxhost.render("orrelin", picture(10, 10, 6), **kw)
    assert message in str(raised.value)


def test_settings_keywords_are_the_settings_tables():
    # The keywords are the table's rows for scripts: one the command line
    # only takes (depth) is refused as Python refuses any unknown keyword.
    assert {"fps", "quality", "resolution", "threads"} <= set(fxhost._SETTINGS)
    with pytest.raises(TypeError, match="unexpected keyword arguments \\['depth'\\]"):
        fxhost.render("orrelin", picture(10, 10, 6), depth=16)
    for name in fxhost._SETTINGS:
        assert f"{name}: " in fxhost.Effect.render.__doc__


@pytest.mark.parametrize("image,message", [
    (np.zeros((4, 4, 4), np.float64), "dtype is float64"),
    (np.zeros((4, 4, 5), np.uint8), "shape is (4, 4, 5)"),
    (np.zeros((4, 4, 4, 1), np.uint8), "or H x W (grey)"),
    (np.zeros((0, 4, 4), np.uint8), "each side must be 1 to 30000"),
    (np.zeros((4, 4, 4), ">u2"), "native byte order"),
])
def test_images_the_host_cannot_take(image, message):
    with pytest.raises(ValueError) as raised:
        fxhost.render("tessavane", image)
    assert message in str(raised.value)


LAYOUTS = [((9, 7), "grey"), ((9, 7, 2), "grey and alpha"), ((9, 7, 3), "RGB"),
           ((9, 7, 4), "RGBA")]


@pytest.mark.parametrize("deep", [False, True], ids=["8-bit", "16-bit"])
@pytest.mark.parametrize("shape,layout", LAYOUTS, ids=[l for _, l in LAYOUTS])
def test_images_keep_their_channels_as_files_and_renders(shape, layout, deep, tmp_path):
    # Grey pixels with opaque alpha, so that every layout holds them exactly.
    rgba = picture(9, 7, 21, deep)
    rgba[..., 1] = rgba[..., 2] = rgba[..., 0]
    rgba[..., 3] = 65535 if deep else 255
    if deep:  # the values a 16-bit file keeps of a world's 15 bits
        world = (rgba.astype(np.uint64) * 32768 + 32767) // 65535
        rgba = ((world * 65535 + 16384) // 32768).astype(np.uint16)
    image = {1: rgba[..., 0], 2: rgba[..., [0, 3]], 3: rgba[..., :3], 4: rgba}[
        len(shape) == 2 and 1 or shape[2]]
    image = np.ascontiguousarray(image)
    path = tmp_path / "in.png"
    fxhost.write_image(path, image)
    back = fxhost.read_image(path)
    assert back.shape == image.shape and back.dtype == image.dtype
    np.testing.assert_array_equal(back, image)
    # A grey array renders as the command line renders the grey file.
    out = tmp_path / "out.png"
    cli("render", "tessavane", "-i", path, "-o", out, "--set", "Map Layer=self", "--set",
        "Displacement Amount=900")
    got = fxhost.render("tessavane", image, params={"Map Layer": "self",
                                                   "Displacement Amount": 900})
    np.testing.assert_array_equal(got, fxhost.read_image(out))


def hdr(height, width):
    """A float picture of 16-bit levels, highlights far above 1 and a
    channel below 0; alpha 1."""
    img = picture(height, width, 21, True).astype(np.float64) / 65535
    img = np.round(img * 32768) / 32768
    img[..., 0] *= 6.0
    img[..., 2] -= 0.25
    img[..., 3] = 1.0
    return img.astype(np.float32)


@pytest.mark.parametrize("plugin,params", [
    ("tessavane", {"Displacement Amount": 0}),
    ("orrelin", {}),
])
def test_float_arrays_keep_values_beyond_zero_to_one(plugin, params):
    image = hdr(12, 17)
    got = fxhost.render(plugin, image, params=params)  # a copy of the input
    assert got.dtype == np.float32 and got.shape == image.shape
    np.testing.assert_array_equal(got, image)
    grey = fxhost.render(plugin, image[..., 0], params=params)
    np.testing.assert_array_equal(grey, image[..., 0])


def test_float_renders_move_highlights_and_agree_with_16_bits():
    image = hdr(40, 60)
    params = {"Map Layer": "self", "Displacement Amount": 300}
    got = fxhost.render("tessavane", image, params=params)
    assert got.dtype == np.float32
    assert got[..., 0].max() > 1.5 and got[..., 2].min() < 0
    assert not np.array_equal(got, image)
    # The same picture clamped to 0..1 as uint16, and the float render of
    # it: the two depths see one picture, so their renders agree closely.
    clamped = np.clip(image, 0, 1)
    deep = fxhost.render("tessavane", np.round(clamped * 65535).astype(np.uint16), params=params)
    flt = fxhost.render("tessavane", clamped, params=params)
    np.testing.assert_allclose(flt, deep / 65535.0, atol=1e-4)  # about 3 levels of 16 bits


@pytest.mark.parametrize("deep", [False, True], ids=["uint8", "uint16"])
def test_integer_layers_of_a_float_render_are_their_fractions_of_full(deep):
    # A map as integers and as the same fractions in float32 give one render.
    image = hdr(30, 40)
    map_int = picture(20, 25, 8, deep)
    map_float = (map_int / (65535.0 if deep else 255.0)).astype(np.float32)
    params = {"Displacement Amount": 400, "Map Layer": map_int}
    got = fxhost.render("tessavane", image, params=params)
    params["Map Layer"] = map_float
    np.testing.assert_array_equal(got, fxhost.render("tessavane", image, params=params))
    assert not np.array_equal(got, image)


def fine_hdr(height, width):
    """A float32 RGBA picture with values beyond 0..1, below 0 and fractions
    no half holds, opaque (premultiplying changes nothing)."""
    img = picture(height, width, 5).astype(np.float32) / 255
    img[..., :3] = img[..., :3] * np.float32(40.0) - np.float32(0.3) + np.float32(1e-7)
    img[..., 3] = 1
    return img


def test_float_arrays_round_trip_through_files_of_floats(tmp_path):
    image = fine_hdr(70, 33)
    for name in ("out.exr", "out.tif"):
        fxhost.write_image(tmp_path / name, image)
        back = fxhost.read_image(tmp_path / name)
        assert back.dtype == np.float32, name
        np.testing.assert_array_equal(back, image, err_msg=name)


def test_float_arrays_into_png_are_clamped_with_a_warning(tmp_path, capfd):
    image = np.zeros((2, 3, 4), np.float32)
    image[..., 3] = 1
    image[0, 0, 0] = 5.0
    image[1, 2, 1] = -1.0
    image[0, 1, 2] = 0.5
    fxhost.write_image(tmp_path / "out.png", image)
    err = capfd.readouterr().err
    assert f"output '{tmp_path / 'out.png'}': 2 pixels had values outside 0..1, clamped" in err
    back = fxhost.read_image(tmp_path / "out.png")
    assert back.dtype == np.uint16
    assert back[0, 0, 0] == 65535 and back[1, 2, 1] == 0 and back[0, 1, 2] == 32768


def test_checkboxes_take_bools_as_the_command_line_takes_on_and_off():
    image = picture(30, 40, 22)
    fx = fxhost.Effect("tessavane")
    params = {"Map Layer": "self", "Displacement Amount": 900}
    for value, text in ((True, "on"), (False, "off")):
        np.testing.assert_array_equal(fx.render(image, params=dict(params, Antialiasing=value)),
                                      fx.render(image, params=dict(params, Antialiasing=text)))


def test_import_loads_no_image_library_until_a_file_is_read(tmp_path):
    import subprocess
    import sys
    fxhost.write_image(tmp_path / "a.png", picture(4, 4, 23))
    script = (
        "import re, sys, fxhost\n"
        "def mapped():\n"
        "    return {l.split()[-1] for l in open('/proc/self/maps') if '/' in l}\n"
        "heavy = re.compile(r'OpenImageIO|libav(codec|format|util)|libsw|libpng|libtiff|"
        "libjpeg|OpenEXR|opencv|fxhost_media')\n"
        "print(sorted(p for p in mapped() if heavy.search(p)))\n"
        "fxhost.read_image(sys.argv[1])\n"
        "print(any('fxhost_media' in p for p in mapped()))\n")
    out = subprocess.run([sys.executable, "-c", script, str(tmp_path / "a.png")], check=True,
                         capture_output=True, text=True).stdout.splitlines()
    assert out == ["[]", "True"]


def test_layer_file_problems_raise_os_error(tmp_path):
    with pytest.raises(OSError) as raised:
        fxhost.render("tessavane", picture(8, 8, 7), params={"Map Layer": tmp_path / "no.png"})
    assert "no.png" in str(raised.value)


@pytest.mark.skipif(not TEST_MODULES, reason="needs the test modules")
def test_failing_plugins_raise_render_error_with_their_code():
    with pytest.raises(fxhost.RenderError) as raised:
        fxhost.render(os.path.join(TEST_MODULES, "fx_fails_on_row.so"), picture(9, 7, 8))
    # The first failing pixel in row-major order: (2, 5) of a 7-wide world.
    assert raised.value.code == 1000 + 5 * 7 + 2
    assert "rendering frame 0 failed" in str(raised.value)
    with pytest.raises(fxhost.RenderError) as raised:
        fxhost.Effect(os.path.join(TEST_MODULES, "fx_fails_global_setup.so"))
    assert raised.value.code is None
    with pytest.raises(ValueError, match="unknown plug-in 'nope'"):
        fxhost.Effect("nope")


def test_effects_render_in_parallel_on_threads():
    image = picture(120, 200, 9)
    amounts = [300, 600, 900, 1200, 1500, 1800]
    expected = [fxhost.render("tessavane", image, params={"Map Layer": "self",
                                                          "Displacement Amount": a}, threads=1)
                for a in amounts]
    effects = [fxhost.Effect("tessavane") for _ in range(3)]
    results = [None] * len(amounts)

    # Each Effect renders two images; one of them from two threads at once,
    # which take their turns.
    def work(i, fx):
        results[i] = fx.render(image, params={"Map Layer": "self",
                                              "Displacement Amount": amounts[i]}, threads=1)

    threads = [threading.Thread(target=work, args=(i, effects[i % 3 if i < 5 else 0]))
               for i in range(len(amounts))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for got, want in zip(results, expected):
        np.testing.assert_array_equal(got, want)


@pytest.mark.skipif(not TEST_MODULES, reason="needs the test modules")
def test_a_long_render_holds_neither_the_gil_nor_other_effects():
    endless = fxhost.Effect(os.path.join(TEST_MODULES, "fx_cancel_loop.so"))
    image = picture(32, 32, 13)
    raised = []

    def long_render():
        try:
            endless.render(image, threads=1)
        except fxhost.RenderError as e:
            raised.append(e.code)

    worker = threading.Thread(target=long_render)
    worker.start()
    # Python and another effect go on while it renders (it renders until
    # cancelled, so it is still running when these finish).
    plain = fxhost.render("tessavane", image, params={"Map Layer": "self"}, threads=1)
    assert plain.shape == image.shape and worker.is_alive()
    while worker.is_alive():
        endless.cancel()
        worker.join(timeout=0.1)
    assert raised == [fxhost.CANCELLED]


@pytest.mark.skipif(not TEST_MODULES, reason="needs the test modules")
def test_ctrl_c_and_cancel_stop_a_long_render():
    fx = fxhost.Effect(os.path.join(TEST_MODULES, "fx_cancel_loop.so"))
    image = picture(64, 64, 10)
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    with pytest.raises(KeyboardInterrupt):
        timer.start()
        fx.render(image, threads=2)
    timer.join()

    # The same effect renders again; cancelled from another thread (until
    # it stops: a cancel before the render starts is not kept), the render
    # raises RenderError.
    stopped = threading.Event()

    def cancel():
        while not stopped.wait(0.1):
            fx.cancel()

    canceller = threading.Thread(target=cancel)
    canceller.start()
    try:
        with pytest.raises(fxhost.RenderError) as raised:
            fx.render(image, threads=2)
    finally:
        stopped.set()
        canceller.join()
    assert raised.value.code == fxhost.CANCELLED


def test_plugins_and_params_are_the_command_lines():
    names = {p.name: p for p in fxhost.plugins()}
    assert {"Tessavane", "Orrelin"} <= set(names)
    assert names["Orrelin"].about.startswith("Orrelin")
    assert os.path.isfile(names["Tessavane"].path)
    import subprocess
    from conftest import TOOL
    listed = json.loads(subprocess.run([TOOL, "params", "orrelin", "--json"], check=True,
                                       capture_output=True, text=True).stdout)
    assert fxhost.params("orrelin") == listed
    assert fxhost.Effect("Orrelin").params == listed


@pytest.mark.skipif(not os.environ.get("FX_BUILD_DIR"), reason="needs the build tree")
def test_an_installed_copy_uses_its_own_plugins(tmp_path):
    import subprocess
    import sys
    subprocess.run([os.environ.get("FX_CMAKE", "cmake"), "--install", os.environ["FX_BUILD_DIR"],
                    "--prefix", tmp_path], check=True, capture_output=True)
    site = next(tmp_path.glob("lib/python3*/*-packages"))
    script = ("import fxhost, numpy as np; "
              "print(fxhost.plugins()[0].path); print(fxhost.TOOL); "
              "print(fxhost.render('orrelin', np.zeros((4, 4, 4), np.uint8)).shape); "
              "fxhost.write_image('a.png', np.zeros((4, 4), np.uint8)); "
              "print(fxhost.read_image('a.png').shape); "
              "print([l.split()[-1] for l in open('/proc/self/maps') if 'fxhost_media' in l][0])")
    env = dict(os.environ, PYTHONPATH=str(site))
    env.pop("FXHOST_PLUGIN_PATH", None)
    out = subprocess.run([sys.executable, "-c", script], check=True, capture_output=True,
                         text=True, env=env, cwd=tmp_path).stdout.splitlines()
    assert out[0].startswith(str(tmp_path / "lib" / "fxhost" / "plugins")), out
    assert out[1] == str(tmp_path / "bin" / "fxhost")
    assert out[2] == "(4, 4, 4)"
    # Files are read and written by the installed media module.
    assert out[3] == "(4, 4)"
    assert out[4] == str(tmp_path / "lib" / "fxhost" / "fxhost_media.so")


@pytest.mark.skipif(not os.environ.get("FX_BUILD_DIR"), reason="needs the build tree")
def test_pip_install_leaves_the_source_clean_and_puts_fxhost_on_path(tmp_path):
    """pip builds ./python in place; the wheel carries the program, the
    modules and the plug-ins, and the venv gets an `fxhost` command."""
    import subprocess
    import sys
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir)
    before = sorted(os.listdir(source))
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip",
                    venv], check=True)
    env = dict(os.environ, FXHOST_BUILD_TREE=os.environ["FX_BUILD_DIR"])
    env.pop("PYTHONPATH", None)
    env.pop("FXHOST_PLUGIN_PATH", None)
    done = subprocess.run([sys.executable, "-m", "pip", "--python", venv / "bin" / "python",
                           "install", "-q", "--no-build-isolation", "--no-deps", source],
                          capture_output=True, text=True, env=env)
    assert done.returncode == 0, done.stderr
    assert sorted(os.listdir(source)) == before
    env["PATH"] = f"{venv / 'bin'}:{env['PATH']}"
    card = tmp_path / "card.png"
    fxhost.write_image(card, picture(40, 60, 3))
    for args in (["--version"], ["list"],
                 ["render", "-q", "tessavane", "-i", card, "-o", tmp_path / "out.png"]):
        run = subprocess.run(["fxhost", *map(str, args)], capture_output=True, text=True,
                             env=env, cwd=tmp_path)
        assert run.returncode == 0, (args, run.stderr)
    assert "Tessavane" in subprocess.run(["fxhost", "list"], capture_output=True, text=True,
                                         env=env).stdout
    package = next(venv.glob("lib/python3*/site-packages/fxhost"))
    for carried in ("bin/fxhost", "lib/fxhost/fxhost_png.so", "lib/fxhost/plugins/Tessavane.so",
                    "lib/frei0r-1/tessavane.so"):
        assert (package / carried).exists(), carried


@pytest.mark.parametrize("plugin,params,message", [
    ("tessavane", {}, "the masks are ignored: Tessavane has no path parameter"),
    ("orrelin", {}, "no path parameter uses them; choose one with params={'Path': 1}"),
])
def test_masks_that_change_nothing_warn_as_the_command_line_does(plugin, params, message):
    with pytest.warns(RuntimeWarning) as caught:
        fxhost.render(plugin, picture(8, 8, 24), params=params, masks=["M 0 0 L 5 5"])
    assert [str(w.message) for w in caught if message in str(w.message)], \
        [str(w.message) for w in caught]


def test_a_mask_a_path_uses_gives_no_warning(recwarn):
    fxhost.render("orrelin", picture(8, 8, 24), params={"Path": 1}, masks=["M 0 0 L 5 5"])
    assert not [w for w in recwarn if issubclass(w.category, RuntimeWarning)]
