"""The preview page in headless Chromium: its controls, the image following
them, masks edited on the image and the job it saves.

Run by ctest with FXHOST (the tool), MAKE_EXAMPLES (the example generator),
FLOW_JOB (the keyframed example job) and optionally FXHOST_SCREENSHOTS (a
folder for a screenshot per effect).
"""
import base64
import contextlib
import json
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import zlib

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

FXHOST = os.environ.get("FXHOST", "fxhost")
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"

pytestmark = pytest.mark.skipif(
    not (os.path.exists(CHROMIUM) and os.path.exists(CHROMEDRIVER)),
    reason="needs chromium and chromium-driver")


@pytest.fixture(scope="module")
def examples(tmp_path_factory):
    folder = tmp_path_factory.mktemp("examples")
    subprocess.run([os.environ["MAKE_EXAMPLES"], str(folder)], check=True,
                   stdout=subprocess.DEVNULL)
    return folder


@pytest.fixture(scope="module")
def downloads(tmp_path_factory):
    return tmp_path_factory.mktemp("downloads")


@pytest.fixture(scope="module")
def driver(downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    profile = tempfile.mkdtemp(prefix="fxhost-chromium-")
    for arg in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--disable-dev-shm-usage", "--user-data-dir=" + profile,
                "--window-size=1400,860"]:
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_experimental_option("prefs", {
        "download.default_directory": str(downloads),
        "download.prompt_for_download": False,
    })
    d = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    d.execute_cdp_cmd("Page.setDownloadBehavior",
                      {"behavior": "allow", "downloadPath": str(downloads)})
    yield d
    d.quit()
    subprocess.run(["rm", "-rf", profile], check=False)


@contextlib.contextmanager
def preview(folder, *args):
    """`fxhost preview` in `folder`; yields the address it printed."""
    env = dict(os.environ)
    env.pop("FXHOST_PLUGIN_PATH", None)
    proc = subprocess.Popen([FXHOST, "preview", *args], cwd=folder, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        line = proc.stdout.readline().strip()
        assert line.startswith("preview: http://127.0.0.1:"), line + proc.stderr.read()
        yield line[len("preview: "):]
    finally:
        proc.send_signal(signal.SIGINT)
        assert proc.wait(timeout=20) == 0


def wait(driver, condition, timeout=30):
    return WebDriverWait(driver, timeout, poll_frequency=0.05).until(lambda d: condition())


def renders(driver):
    return int(driver.execute_script("return document.body.dataset.renders || 0"))


def idle(driver):
    return driver.execute_script(
        "return document.body.dataset.rendering === 'no' && !renders.pending")


def open_page(driver, url):
    driver.get(url)
    wait(driver, lambda: renders(driver) >= 1 and idle(driver))
    assert driver.find_element(By.ID, "error").text == ""


def wait_full_render(driver, before):
    wait(driver, lambda: renders(driver) > before and idle(driver)
         and driver.execute_script("return renderLog[renderLog.length - 1]") == "full")


def shown_pixels(driver):
    """(width, height, RGBA bytes) of the render as the page's canvas holds it."""
    width, height, data = driver.execute_script("""
        const c = document.getElementById('render-image');
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let s = '';
        for (let i = 0; i < d.length; i += 8192) s += String.fromCharCode(...d.subarray(i, i + 8192));
        return [c.width, c.height, btoa(s)];""")
    return width, height, base64.b64decode(data)


def png_pixels(path):
    """(width, height, RGBA bytes) of an 8-bit PNG, decoded here so that
    nothing but the file decides what the page is compared with."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    assert depth == 8, "8-bit files only"
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
    raw, stride = zlib.decompress(idat), width * channels
    rows, prior = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b, c = prior[i], prior[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prior = line
    out = bytearray()
    for line in rows:
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            grey = channels < 3
            rgb = px[0:1] * 3 if grey else px[0:3]
            alpha = px[channels - 1:channels] if channels in (2, 4) else b"\xff"
            out += rgb + alpha
    return width, height, bytes(out)


def control(driver, name):
    """The form control whose accessible name is `name`."""
    for e in driver.find_elements(By.CSS_SELECTOR, "#controls input, #controls select"):
        if e.accessible_name == name:
            return e
    raise AssertionError(f"no control named {name!r}")


def image_offset(driver, x, y):
    """Offsets from the render image's centre of image pixel (x, y)."""
    img = driver.find_element(By.ID, "render-image")
    box = driver.execute_script(
        "const r = arguments[0].getBoundingClientRect();"
        "return [r.width, r.height, state.width, state.height];", img)
    scale = box[0] / box[2]
    return img, (x - box[2] / 2) * scale, (y - box[3] / 2) * scale


TESSAVANE = ["tessavane", "-i", "card.png", "--set", "Map Layer=blob.png",
             "--set", "Displacement Amount=1500"]
ORRELIN = ["orrelin", "-i", "card.png", "--mask", "M 40 300 C 120 40 300 60 340 180 S 470 330 600 60",
           "--set", "Path=1", "--set", "Map Layer=ramp.png", "--set", "Displacement Amount=30",
           "--set", "Map Time Scale=20", "--set", "Layer Tiling=Mirrored Tile"]


@pytest.mark.parametrize("args", [TESSAVANE, ORRELIN], ids=["tessavane", "orrelin"])
def test_every_parameter_has_a_control_named_as_registered(driver, examples, args):
    listed = json.loads(subprocess.run([FXHOST, "params", args[0], "--json"], check=True,
                                       capture_output=True, text=True).stdout)
    settable = [p for p in listed["params"] if p["settable"]]
    with preview(examples, *args) as url:
        open_page(driver, url)
        named = {e.accessible_name for e in driver.find_elements(
            By.CSS_SELECTOR, "#controls input, #controls select, #controls [role=group]")}
        for p in settable:
            assert p["name"] in named, p
        groups = [p["name"] for p in listed["params"] if p["type"] == "group start"]
        summaries = [e.text for e in driver.find_elements(By.CSS_SELECTOR, "#controls summary")]
        assert summaries == groups
        folder = os.environ.get("FXHOST_SCREENSHOTS")
        if folder:
            os.makedirs(folder, exist_ok=True)
            driver.save_screenshot(os.path.join(folder, f"preview_{args[0]}.png"))


def test_dragging_displacement_amount_renders_reduced_then_full(driver, examples):
    with preview(examples, *TESSAVANE) as url:
        open_page(driver, url)
        before_png, before = shown_pixels(driver), renders(driver)
        slider = control(driver, "Displacement Amount")
        driver.execute_script("renderLog.length = 0")
        ActionChains(driver).click_and_hold(slider).move_by_offset(-30, 0).pause(0.05) \
            .move_by_offset(-30, 0).release().perform()
        wait_full_render(driver, before)
        log = driver.execute_script("return renderLog")
        assert "half" in log and log[-1] == "full", log
        assert float(control(driver, "Displacement Amount (number)").get_attribute("value")) < 1500
        assert shown_pixels(driver) != before_png


def test_clicking_the_image_sets_offset(driver, examples):
    with preview(examples, *TESSAVANE) as url:
        open_page(driver, url)
        before_png, before = shown_pixels(driver), renders(driver)
        img, dx, dy = image_offset(driver, 200, 90)
        ActionChains(driver).move_to_element_with_offset(img, int(dx), int(dy)).click().perform()
        wait_full_render(driver, before)
        x = float(control(driver, "Offset X").get_attribute("value"))
        y = float(control(driver, "Offset Y").get_attribute("value"))
        assert abs(x - 200) <= 2 and abs(y - 90) <= 2, (x, y)
        assert shown_pixels(driver) != before_png


def test_dragging_a_path_vertex_changes_the_image(driver, examples):
    with preview(examples, *ORRELIN) as url:
        open_page(driver, url)
        before_png, before = shown_pixels(driver), renders(driver)
        text = driver.find_element(By.ID, "mask-text").get_attribute("value")
        vertex = driver.find_element(By.CSS_SELECTOR, "#overlay .handle[data-kind=vertex][data-vertex='1']")
        ActionChains(driver).click_and_hold(vertex).move_by_offset(20, 30).pause(0.05) \
            .move_by_offset(20, 30).release().perform()
        wait_full_render(driver, before)
        assert driver.find_element(By.ID, "mask-text").get_attribute("value") != text
        assert shown_pixels(driver) != before_png


def test_a_double_click_adds_a_vertex_and_delete_removes_it(driver, examples):
    with preview(examples, "orrelin", "-i", "card.png", "--mask", "M 40 300 L 320 60 L 600 300",
                 "--set", "Path=1", "--set", "Map Layer=ramp.png") as url:
        open_page(driver, url)
        before = renders(driver)
        img, dx, dy = image_offset(driver, 180, 180)  # on the first segment
        ActionChains(driver).move_to_element_with_offset(img, int(dx), int(dy)).double_click().perform()
        wait_full_render(driver, before)
        text = driver.find_element(By.ID, "mask-text").get_attribute("value")
        assert text.count(" C ") == 3, text
        before = renders(driver)
        ActionChains(driver).send_keys(Keys.DELETE).perform()
        wait_full_render(driver, before)
        text = driver.find_element(By.ID, "mask-text").get_attribute("value")
        assert text.count(" C ") == 2 and "180" not in text, text


def test_a_mask_drawn_by_clicking_becomes_the_path(driver, examples):
    with preview(examples, "orrelin", "-i", "card.png", "--set", "Map Layer=ramp.png",
                 "--set", "Displacement Amount=40") as url:
        open_page(driver, url)
        before_png, before = shown_pixels(driver), renders(driver)
        driver.find_element(By.ID, "draw-mask").click()
        for x, y in [(60, 300), (300, 60), (580, 300), (60, 300)]:  # the last closes it
            img, dx, dy = image_offset(driver, x, y)
            ActionChains(driver).move_to_element_with_offset(img, int(dx), int(dy)).click().perform()
        wait_full_render(driver, before)
        assert Select(control(driver, "Path")).first_selected_option.text == "Mask 1"
        text = driver.find_element(By.ID, "mask-text").get_attribute("value")
        first = [float(v) for v in text.split()[1:3]]
        assert abs(first[0] - 60) <= 2 and abs(first[1] - 300) <= 2, text
        assert text.count(" C ") == 3 and text.endswith(" Z"), text  # closed: three segments
        assert shown_pixels(driver) != before_png


def test_frame_slider_shows_keyframes_and_edits_set_a_key(driver, examples):
    with preview(examples, "--job", os.environ["FLOW_JOB"], "-i", "card.png") as url:
        open_page(driver, url)
        amount = control(driver, "Displacement Amount (number)")
        assert float(amount.get_attribute("value")) == 0  # frame 1
        before_png, before = shown_pixels(driver), renders(driver)
        driver.execute_script("""
            const f = document.getElementById('frame');
            f.value = 12;
            f.dispatchEvent(new Event('input'));
            f.dispatchEvent(new Event('change'));""")
        wait_full_render(driver, before)
        wait(driver, lambda: float(amount.get_attribute("value")) == 100)
        assert shown_pixels(driver) != before_png
        before = renders(driver)
        amount.clear()
        amount.send_keys("60", Keys.TAB)
        wait_full_render(driver, before)
        job = json.loads(driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            api('api/job').then((r) => r.text()).then(done);"""))
        assert job["params"]["Displacement Amount"] == [[1, 0], [12, 60]]


def test_saved_job_renders_the_shown_image(driver, examples, downloads, tmp_path):
    with preview(examples, *ORRELIN) as url:
        open_page(driver, url)
        before = renders(driver)
        amount = control(driver, "Displacement Amount (number)")
        amount.clear()
        amount.send_keys("55.5", Keys.TAB)
        wait_full_render(driver, before)
        behaviour = control(driver, "Path Behaviour")
        before = renders(driver)
        behaviour.send_keys("Loop")
        wait_full_render(driver, before)
        shown = shown_pixels(driver)
        driver.find_element(By.ID, "save-job").click()
        job = downloads / "preview_job.json"
        wait(driver, lambda: job.exists() and job.stat().st_size > 0)
        time.sleep(0.2)  # the download's last write
        saved = json.loads(job.read_text())
        assert saved["params"]["Displacement Amount"] == 55.5
        assert saved["params"]["Path Behaviour"] == "Loop"
        out = tmp_path / "out.png"
        subprocess.run([FXHOST, "render", "--job", str(job), "-o", str(out), "-q"], check=True)
        # The canvas holds the pixels of the file, exactly.
        assert png_pixels(out) == shown


def test_reset_and_undo_bring_back_the_values_and_the_image(driver, examples):
    with preview(examples, *TESSAVANE) as url:
        open_page(driver, url)
        start = shown_pixels(driver)
        amount = control(driver, "Displacement Amount (number)")
        before = renders(driver)
        amount.clear()
        amount.send_keys("300", Keys.TAB)
        wait_full_render(driver, before)
        changed = shown_pixels(driver)
        assert changed != start
        # Reset: the plug-in's default.
        listed = json.loads(subprocess.run([FXHOST, "params", "tessavane", "--json"], check=True,
                                           capture_output=True, text=True).stdout)
        default = next(p["default"] for p in listed["params"] if p["name"] == "Displacement Amount")
        before = renders(driver)
        driver.find_element(By.CSS_SELECTOR, "button[aria-label='Reset Displacement Amount']").click()
        wait_full_render(driver, before)
        wait(driver, lambda: float(amount.get_attribute("value")) == default)
        # Ctrl+Z undoes the reset, the Undo button the change before it.
        driver.execute_script("document.activeElement.blur()")
        before = renders(driver)
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("z").key_up(Keys.CONTROL).perform()
        wait_full_render(driver, before)
        wait(driver, lambda: float(amount.get_attribute("value")) == 300)
        assert shown_pixels(driver) == changed
        before = renders(driver)
        driver.find_element(By.ID, "undo").click()
        wait_full_render(driver, before)
        wait(driver, lambda: float(amount.get_attribute("value")) == 1500)
        assert shown_pixels(driver) == start
        assert driver.find_element(By.ID, "undo").get_attribute("disabled") is not None


def test_a_sequence_is_one_layer_entry_read_at_the_frame(driver, examples, tmp_path):
    for i, picture in enumerate(["ramp.png", "blob.png", "waves.png"], start=1):
        shutil.copy(examples / picture, tmp_path / f"seq_{i:04d}.png")
    shutil.copy(examples / "card.png", tmp_path / "card.png")
    with preview(tmp_path, "tessavane", "-i", "card.png", "--frames", "1-3",
                 "--set", "Displacement Amount=900") as url:
        open_page(driver, url)
        layer = Select(control(driver, "Map Layer"))
        texts = [o.text for o in layer.options]
        assert "seq_%04d.png (sequence)" in texts, texts
        assert not any(t.startswith("seq_0") for t in texts), texts
        driver.execute_script("""
            const f = document.getElementById('frame');
            f.value = 2;
            f.dispatchEvent(new Event('input'));
            f.dispatchEvent(new Event('change'));""")
        wait(driver, lambda: idle(driver) and
             driver.execute_script("return document.getElementById('render-image').dataset.frame") == "2")
        before = renders(driver)
        layer.select_by_visible_text("seq_%04d.png (sequence)")
        wait_full_render(driver, before)
        subprocess.run([FXHOST, "render", "tessavane", "-i", "card.png", "--frames", "2-2",
                        "--set", "Map Layer=seq_%04d.png", "--set", "Displacement Amount=900",
                        "-o", "out_%04d.png", "-q"], cwd=tmp_path, check=True)
        assert png_pixels(tmp_path / "out_0002.png") == shown_pixels(driver)
