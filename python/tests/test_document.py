"""Documents and pages read through zemtiff, judged by tifffile and libtiff."""

from __future__ import annotations

import gc
import weakref

import pytest
import tifffile

import zemtiff
from conftest import fixture_folder, libtiff_pages, tifffile_pages, write_document, zemtiff_pages


@pytest.mark.parametrize("kind", ["strips", "tiles", "deflate"])
def test_every_page_reads_as_tifffile_and_libtiff_read_it(make, byteorder, kind):
    path = make("doc.tif", 4, kind)
    with zemtiff.open(path) as doc:
        assert len(doc) == 4
        assert doc.byteorder == byteorder
        assert zemtiff_pages(doc) == tifffile_pages(path)
        pieces = [[bytes.fromhex(p) for p in page["pieces"]] for page in libtiff_pages(path)]
        assert [list(page.raw_segments()) for page in doc.pages] == pieces


@pytest.mark.parametrize("kind", ["strips", "tiles", "deflate"])
def test_page_properties_are_what_tifffile_says(make, kind):
    path = make("doc.tif", 3, kind)
    with zemtiff.open(path) as doc, tifffile.TiffFile(path) as tif:
        for page, theirs in zip(doc.pages, tif.pages):
            assert page.shape == theirs.shape
            assert (page.width, page.length) == (theirs.imagewidth, theirs.imagelength)
            assert page.compression == int(theirs.compression)
            assert page.photometric == int(theirs.photometric)
            assert page.bits_per_sample == theirs.bitspersample
            assert page.samples_per_pixel == theirs.samplesperpixel
            assert page.is_tiled == theirs.is_tiled
            assert page.pieces == len(theirs.dataoffsets)
            assert page.data_bytes == sum(theirs.databytecounts)
    assert zemtiff.open(path).pages[0].compression_name == ("Deflate" if kind == "deflate" else "None")


def test_pages_are_a_sequence_indexed_from_zero(make):
    path = make("doc.tif", 5)
    with zemtiff.open(path) as doc:
        described = [p.tags["ImageDescription"] for p in doc.pages]
        assert described == [f"page {k}" for k in range(5)]
        assert doc.pages[-1].tags["ImageDescription"] == "page 4"
        assert [p.index for p in doc.pages[1:4]] == [1, 2, 3]
        assert [p.index for p in doc.pages[::-2]] == [4, 2, 0]
        assert list(doc) == list(doc.pages)
        assert doc.pages[2] == doc.pages[-3] and doc.pages[2] != doc.pages[3]
        for bad in (5, -6):
            with pytest.raises(zemtiff.NoSuchPage) as caught:
                doc.pages[bad]
            assert isinstance(caught.value, IndexError)
            assert caught.value.code == -4501
            assert f"index {bad}" in str(caught.value)
        with pytest.raises(TypeError):
            doc.pages["1"]


def test_open_modes(tmp_path, byteorder):
    path = write_document(tmp_path / "doc.tif", 2, byteorder)
    with zemtiff.open(path) as doc:
        with pytest.raises(zemtiff.Error) as caught:
            del doc.pages[0]
        assert caught.value.code < 0 and caught.value.text
    assert len(tifffile.TiffFile(path).pages) == 2
    with pytest.raises(zemtiff.Error) as missing:
        zemtiff.open(tmp_path / "missing.tif", "r+")
    assert not (tmp_path / "missing.tif").exists()
    assert "missing.tif" in str(missing.value)
    # "w" makes a new document whatever was there, in the byte order asked.
    with zemtiff.open(path, "w", byteorder=byteorder) as made:
        assert len(made) == 0 and made.byteorder == byteorder
        source = zemtiff.open(write_document(tmp_path / "other.tif", 1, "<"))
        made.append(source.pages[0])
    with tifffile.TiffFile(path) as tif:
        assert len(tif.pages) == 1 and tif.byteorder == byteorder
    for bad in ({"mode": "a"}, {"sync": 3}, {"byteorder": "="}):
        with pytest.raises(ValueError):
            zemtiff.open(path, **bad)


def test_a_closed_document_refuses_every_call_and_pages_keep_theirs_alive(make):
    path = make("doc.tif", 3)
    doc = zemtiff.open(path, "r+")
    page = doc.pages[1]
    held = weakref.ref(doc)
    del doc
    gc.collect()
    assert held() is not None, "a page keeps its document"
    assert page.tags["ImageDescription"] == "page 1"
    pieces = page.raw_segments()
    first = next(pieces)
    assert first
    page.document.close()
    page.document.close()  # a second close is nothing
    assert page.document.closed
    with pytest.raises(ValueError, match="closed"):
        next(pieces)  # the reader's page closed with its document
    for call in (lambda: page.tags["ImageWidth"], lambda: page.shape, lambda: len(page.document),
                 lambda: page.document.move(0, 2), lambda: list(page.raw_segments())):
        with pytest.raises(ValueError, match="closed"):
            call()


def test_a_segment_reader_left_unfinished_closes_its_page(make):
    path = make("doc.tif", 2)
    with zemtiff.open(path, "r+") as doc:
        for _ in range(200):
            reader = doc.pages[0].raw_segments()
            next(reader)
            del reader
        # Readers no longer open leave the document free for edits.
        del doc.pages[1]
    assert len(tifffile.TiffFile(path).pages) == 1


def test_the_fixture_collection_reads_as_libtiff_reads_its_pieces():
    """Real files of another project: whatever the driver opens, its pieces are libtiff's."""
    folder = fixture_folder()
    files = sorted(p for p in folder.glob("*.tif*")) if folder.is_dir() else []
    if not files:
        pytest.skip(f"no TIFF collection at {folder}")
    compared = 0
    for path in files:
        try:
            doc = zemtiff.open(path)
        except zemtiff.Error:
            continue
        with doc:
            try:
                with tifffile.TiffFile(path) as tif:
                    theirs = tif.pages[0]
                    if theirs.compression in (6, 7) or len(theirs.dataoffsets) == 0:
                        continue  # JPEG pages get their stream prefix from page read
                    expected = []
                    for offset, count in zip(theirs.dataoffsets, theirs.databytecounts):
                        tif.filehandle.seek(offset)
                        expected.append(tif.filehandle.read(count))
            except Exception:  # noqa: BLE001 - tifffile refuses some of the collection
                continue
            assert list(doc.pages[0].raw_segments()) == expected, path.name
            compared += 1
    assert compared > 0
