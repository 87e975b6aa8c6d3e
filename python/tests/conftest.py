"""What the package's tests share: the tool, test pictures and a CLI runner."""

import os
import subprocess

import numpy as np
import pytest

import fxhost

TOOL = os.environ.get("FXHOST_TOOL", fxhost.TOOL)
TEST_MODULES = os.environ.get("FX_TEST_MODULE_DIR", "")


def picture(height, width, seed, deep=False):
    """A smooth picture with texture: gradients give the effects something
    to displace along."""
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    rng = np.random.default_rng(seed)
    top = 65535 if deep else 255
    chans = []
    for c in range(3):
        fx, fy, ph = rng.uniform(0.01, 0.08, 2).tolist() + [rng.uniform(0, 6)]
        wave = 0.5 + 0.5 * np.sin(x * fx + y * fy + ph)
        chans.append(wave * 0.8 + rng.uniform(0, 0.2, (height, width)))
    alpha = np.clip(0.75 + 0.25 * np.cos(x * 0.05), 0, 1)
    img = np.stack(chans + [alpha], axis=-1)
    return np.round(np.clip(img, 0, 1) * top).astype(np.uint16 if deep else np.uint8)


def cli(*args, check=True):
    """Runs the tool; returns (exit status, stderr)."""
    proc = subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True)
    if check and proc.returncode != 0:
        raise AssertionError(f"fxhost {' '.join(map(str, args))}: {proc.stderr}")
    return proc.returncode, proc.stderr


@pytest.fixture
def files(tmp_path):
    """Writes arrays as image files in the test's folder."""
    def write(name, array):
        path = tmp_path / name
        fxhost.write_image(path, array)
        return path
    return write
