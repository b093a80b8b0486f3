"""Page.tags: every value type read as tifffile reads it, set as tifffile then reads it,
by name and by number, in both byte orders; what libtiff then reads of the page."""

from __future__ import annotations

import math
from fractions import Fraction

import numpy as np
import pytest
import tifffile

import zemtiff
from conftest import libtiff_pages, normal


def single_page(path, byteorder, extratags=()):
    tifffile.imwrite(path, np.arange(64, dtype=np.uint8).reshape(8, 8), byteorder=byteorder, metadata=None,
                     extratags=list(extratags))
    return path


def tifffile_tags(path):
    with tifffile.TiffFile(path) as tif:
        return {t.code: normal(t.value, t.dtype) for t in tif.pages[0].tags.values()}


# (TIFF type, count, value as tifffile writes it, value as zemtiff gives it, zemtiff's type)
TYPED = [
    (1, 3, b"\x01\x02\xff", b"\x01\x02\xff", "BYTE"),
    (2, 0, "some text", "some text", "ASCII"),
    (3, 3, (1, 2, 65535), (1, 2, 65535), "SHORT"),
    (4, 1, 4000000000, 4000000000, "LONG"),
    (5, 2, (1, 3, 5, 7), (Fraction(1, 3), Fraction(5, 7)), "RATIONAL"),
    (6, 2, (-128, 127), (-128, 127), "SBYTE"),
    (7, 4, b"\x00ab\xfe", b"\x00ab\xfe", "BYTE"),  # the driver holds UNDEFINED as BYTE
    (8, 1, -32768, -32768, "SSHORT"),
    (9, 2, (-70000, 70000), (-70000, 70000), "SLONG"),
    (10, 1, (-3, 4), Fraction(-3, 4), "SRATIONAL"),
    (11, 2, (0.5, -2.25), (0.5, -2.25), "FLOAT"),
    (12, 1, math.pi, math.pi, "DOUBLE"),
]


@pytest.mark.parametrize("dtype,count,theirs,ours,kind", TYPED, ids=[t[4] + str(t[0]) for t in TYPED])
def test_values_of_every_type_read_and_written_back(tmp_path, byteorder, dtype, count, theirs, ours, kind):
    path = single_page(tmp_path / "doc.tif", byteorder, [(65000, dtype, count, theirs, True)])
    with zemtiff.open(path, "r+") as doc:
        tags = doc.pages[0].tags
        assert tags[65000] == ours and tags["65000"] == ours and tags["0xFDE8"] == ours
        assert tags.type(65000) == kind
        # Written back as read, as a tag of its own, and read back alike.
        tags[65001] = ours
        doc.pages[0].tags.set(65002, ours, type=kind)
    after = tifffile_tags(path)
    expected = normal(theirs, dtype) if dtype != 7 else theirs
    assert after[65000] == expected and after[65002] == expected
    assert after[65001] == expected or kind in ("SBYTE", "SLONG", "FLOAT")  # inferred SSHORT, SLONG, DOUBLE
    libtiff_pages(path)


# (value, the type zemtiff infers for a new tag)
INFERRED = [
    ("text", "ASCII"),
    (b"\x00\x01", "BYTE"),
    (7, "SHORT"),
    ((1, 70000), "LONG"),
    (-5, "SSHORT"),
    ((-5, 40000), "SLONG"),
    (Fraction(7, 2), "RATIONAL"),
    ((Fraction(-1, 2), 3), "SRATIONAL"),
    (2.5, "DOUBLE"),
    ((1, 2.5), "DOUBLE"),
]


@pytest.mark.parametrize("value,kind", INFERRED, ids=[k for _, k in INFERRED])
def test_a_new_tag_takes_the_type_its_value_calls_for(tmp_path, value, kind):
    path = single_page(tmp_path / "doc.tif", "<")
    with zemtiff.open(path, "r+") as doc:
        doc.pages[0].tags[65100] = value
        tags = doc.pages[0].tags
        assert tags.type(65100) == kind
        got = tags[65100]
        assert got == (tuple(value) if isinstance(value, tuple) else value)
    with tifffile.TiffFile(path) as tif:
        assert tif.pages[0].tags[65100].dtype.name == kind


def test_a_value_keeps_the_tags_type_when_it_fits_and_retypes_it_otherwise(tmp_path, byteorder):
    path = single_page(tmp_path / "doc.tif", byteorder)
    with zemtiff.open(path, "r+") as doc:
        tags = doc.pages[0].tags
        tags["XResolution"] = 600  # an int in a RATIONAL tag
        tags["ImageWidth"] = 8
        tags["ResolutionUnit"] = 3
        tags["Software"] = "zemtiff"
        assert (tags.type("XResolution"), tags["XResolution"]) == ("RATIONAL", Fraction(600))
        tags["XResolution"] = 0.1
        assert tags["XResolution"] == Fraction(1, 10)
        tags[65200] = 3
        tags[65200] = 100000  # past SHORT: made anew as LONG
        assert tags.type(65200) == "LONG"
        tags[65201] = 5
        tags[65201] = "five"
        assert (tags.type(65201), tags[65201]) == ("ASCII", "five")
        with pytest.raises(OverflowError):
            tags.set(65202, 70000, type="SHORT")
        with pytest.raises(TypeError):
            tags.set(65202, "x", type="LONG")
        with pytest.raises(TypeError):
            tags[65202] = object()
        with pytest.raises(TypeError):
            tags[65202] = ()
        with pytest.raises(ValueError):
            tags.set(65202, 1, type="NUMBER")
        assert 65202 not in tags
    after = tifffile_tags(path)
    assert after[282] == Fraction(1, 10) and after[296] == 3 and after[305] == "zemtiff"
    assert after[65200] == 100000 and after[65201] == "five"
    libtiff_pages(path)


def test_names_deletion_and_the_tags_the_driver_places(tmp_path, byteorder):
    path = single_page(tmp_path / "doc.tif", byteorder)
    with zemtiff.open(path, "r+") as doc:
        tags = doc.pages[0].tags
        assert "ImageWidth" in tags and "imagewidth" in tags and 256 in tags and "256" in tags
        assert "Artist" not in tags and 0 not in tags and 3.5 not in tags and "NoSuchName" not in tags
        assert list(tags)[:2] == ["ImageWidth", "ImageLength"]
        assert len(tags) == len(tifffile_tags(path))
        with pytest.raises(KeyError):
            tags["Artist"]
        with pytest.raises(KeyError):
            del tags["Artist"]
        del tags["Software"]
        for placed in ("StripOffsets", 279, "TileOffsets", "TileByteCounts"):
            with pytest.raises(ValueError, match="placed by the driver"):
                tags[placed] = 1
            with pytest.raises(ValueError, match="placed by the driver"):
                del tags[placed]
        assert "Software" not in doc.pages[0].tags
    assert 305 not in tifffile_tags(path)
    libtiff_pages(path)


def test_orientation_reads_and_writes_in_tiffs_numbering(tmp_path, byteorder):
    path = single_page(tmp_path / "doc.tif", byteorder, [(274, 3, 1, 6, True)])
    with zemtiff.open(path, "r+") as doc:
        assert doc.pages[0].tags["Orientation"] == 6
        for value in range(1, 9):
            doc.pages[0].tags["Orientation"] = value
            assert tifffile_tags(path)[274] == value
            assert doc.pages[0].tags["Orientation"] == value


def test_text_and_rationals_the_python_types_cannot_hold_alike(tmp_path):
    path = single_page(tmp_path / "doc.tif", "<", [(65300, 5, 2, (0, 0, 1, 0), True), (65301, 2, 3, "a\x00b", True)])
    with zemtiff.open(path, "r+") as doc:
        tags = doc.pages[0].tags
        zero, infinite = tags[65300]
        assert math.isnan(zero) and infinite == math.inf
        assert tags[65301] == "a\x00b"
        tags["ImageDescription"] = "größer"  # UTF-8 in an ASCII tag
        with pytest.raises(ValueError, match="one byte per unit"):
            tags.set(65302, "ünïcode", type="UTF16")
        tags = doc.pages[0].tags
        assert tags["ImageDescription"] == "größer"
    with tifffile.TiffFile(path) as tif:
        assert tif.pages[0].tags[270].value.encode("latin-1") == "größer".encode("utf-8") or \
            tif.pages[0].tags[270].value == "größer"


def test_data_larger_than_the_drivers_limit_stay_in_the_file_and_read_whole(tmp_path, byteorder):
    blob = bytes(range(256)) * 5000  # past the 1,000,000 bytes the driver loads
    path = single_page(tmp_path / "doc.tif", byteorder, [(65400, 7, len(blob), blob, True),
                                                         (65401, 4, 300000, tuple(range(300000)), True)])
    with zemtiff.open(path, "r+") as doc:
        tags = doc.pages[0].tags
        assert tags[65400] == blob
        assert tags[65401] == tuple(range(300000))
        tags["Artist"] = "keeps the large tags"
        del doc.pages[0].tags["Software"]
    after = tifffile_tags(path)
    assert after[65400] == blob and after[65401] == tuple(range(300000))
    libtiff_pages(path)
