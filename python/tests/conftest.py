"""Fixtures of the zemtiff tests: documents written by tifffile, and the two judges
of what the driver leaves, tifffile and libtiff (through zem_libtiff_state)."""

from __future__ import annotations

import fractions
import json
import os
import subprocess
from pathlib import Path
from typing import Any

import numpy as np
import pytest
import tifffile

import zemtiff

# Tags whose values say where a page's pieces lie: a page moved or copied
# keeps its pieces' bytes, not their places.
PLACES = {273, 324}


def fixture_folder() -> Path:
    """The real files of another project the build points at (ZEM_FIXTURES_DIR)."""
    default = Path(__file__).resolve().parents[3] / "shared" / "fixtures" / "libtiff"
    return Path(os.environ.get("ZEM_FIXTURES_DIR", default))


def write_document(path: Path, pages: int, byteorder: str = "<", kind: str = "strips", first: int = 0) -> Path:
    """`pages` pages that differ in size, pixels and description; page k's
    description is "page {first + k}". kind: "strips" (several strips a page),
    "tiles", or "deflate" (compressed strips)."""
    with tifffile.TiffWriter(path, byteorder=byteorder) as writer:
        for k in range(pages):
            n = first + k
            shape = (16 + n % 5, 16 + 3 * (n % 4))
            pixels = ((np.arange(shape[0] * shape[1]) * (n + 3)) % 251).astype(np.uint8).reshape(shape)
            options: dict[str, Any] = {"description": f"page {n}", "metadata": None}
            if kind == "tiles":
                options["tile"] = (16, 16)
            else:
                options["rowsperstrip"] = 5
            if kind == "deflate":
                options["compression"] = "zlib"
            writer.write(pixels, resolution=(300 + n, 1), **options)
    return path


def normal(value: Any, dtype: int) -> Any:
    """A tifffile value in the form zemtiff gives it."""
    if isinstance(value, np.ndarray):
        value = tuple(value.tolist())
    if dtype in (5, 10):
        pairs = [fractions.Fraction(value[i], value[i + 1]) for i in range(0, len(value), 2)]
        return pairs[0] if len(pairs) == 1 else tuple(pairs)
    if isinstance(value, tuple) and len(value) == 1:
        return value[0]
    if isinstance(value, int):  # the enums tifffile makes of codes
        return int(value)
    return value


def tifffile_pages(path: Path) -> list[dict[str, Any]]:
    """Each page as tifffile reads it: tags by number (places left out) and the
    bytes of each strip or tile as stored."""
    out = []
    with tifffile.TiffFile(path) as tif:
        fh = tif.filehandle
        for page in tif.pages:
            tags = {t.code: normal(t.value, t.dtype) for t in page.tags.values() if t.code not in PLACES}
            pieces = []
            for offset, count in zip(page.dataoffsets, page.databytecounts):
                fh.seek(offset)
                pieces.append(fh.read(count))
            out.append({"tags": tags, "pieces": pieces})
    return out


def zemtiff_pages(doc: zemtiff.Document) -> list[dict[str, Any]]:
    """The same, as zemtiff reads it."""
    out = []
    for page in doc.pages:
        tags = {t: v for t, v in page.tags.by_number().items() if t not in PLACES}
        out.append({"tags": tags, "pieces": list(page.raw_segments())})
    return out


def libtiff_states(*paths: Path) -> list[dict[str, Any]]:
    """What libtiff reads of each document; it must read each without a word."""
    program = os.environ.get("ZEM_LIBTIFF_STATE")
    if not program:
        pytest.skip("ZEM_LIBTIFF_STATE names no libtiff judge (run the tests through ctest)")
    run = subprocess.run([program, *map(str, paths)], check=True, capture_output=True, text=True)
    states = [json.loads(line) for line in run.stdout.splitlines()]
    for path, state in zip(paths, states):
        assert state["opened"], f"libtiff does not open {path}"
        # libtiff names the private tags the tests add; anything else it says is a fault.
        said = [m for m in state["messages"] if "Unknown field with tag" not in m]
        assert said == [], f"libtiff about {path}: {said}"
    return states


def libtiff_pages(path: Path) -> list[dict[str, Any]]:
    return libtiff_states(path)[0]["pages"]


@pytest.fixture(params=["<", ">"], ids=["intel", "motorola"])
def byteorder(request: pytest.FixtureRequest) -> str:
    return request.param


@pytest.fixture
def make(tmp_path: Path, byteorder: str):
    """make(name, pages, kind=..., first=...): a document of that many pages in the
    test's byte order."""

    def make_document(name: str, pages: int, kind: str = "strips", first: int = 0, order: str | None = None) -> Path:
        return write_document(tmp_path / name, pages, order or byteorder, kind, first)

    return make_document
