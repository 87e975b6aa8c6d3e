import fractions
import os
from typing import Any, Mapping, NamedTuple, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

Image = Union[npt.NDArray[np.uint8], npt.NDArray[np.uint16]]
Point = Tuple[float, float]
# (x, y), or (x, y, in-tangent, out-tangent) with tangents as offsets.
Vertex = Union[Point, Tuple[float, float, Point, Point]]
Mask = Union[str, os.PathLike[str], Sequence[Vertex], Mapping[str, Any]]
Value = Union[None, bool, int, float, str, os.PathLike[str], Point, Image]
Rate = Union[int, float, str, fractions.Fraction]

TOOL: str
CANCELLED: int

class RenderError(RuntimeError):
    code: int | None

class PluginInfo(NamedTuple):
    name: str
    path: str
    about: str

def plugins() -> list[PluginInfo]: ...
def params(name: str | os.PathLike[str]) -> dict[str, Any]: ...
def read_image(path: str | os.PathLike[str]) -> Image: ...
def write_image(path: str | os.PathLike[str], image: Image) -> None: ...

class Effect:
    def __init__(self, name_or_path: str | os.PathLike[str]) -> None: ...
    @property
    def name(self) -> str: ...
    @property
    def path(self) -> str: ...
    @property
    def render_seconds(self) -> float: ...
    @property
    def params(self) -> dict[str, Any]: ...
    def render(
        self,
        image: Image,
        params: Mapping[str, Value] | None = ...,
        masks: Mask | Sequence[Mask] | None = ...,
        frame: int = ...,
        time: float | fractions.Fraction | None = ...,
        **settings: Rate | str | int,
    ) -> Image: ...
    def cancel(self) -> None: ...

def render(
    name: str | os.PathLike[str],
    image: Image,
    *,
    params: Mapping[str, Value] | None = ...,
    masks: Mask | Sequence[Mask] | None = ...,
    frame: int = ...,
    time: float | fractions.Fraction | None = ...,
    **settings: Rate | str | int,
) -> Image: ...
