"""Moves, deletes, page copies, edit batches and the rewrite, each judged against a
plain list of the pages it should leave, by tifffile and by libtiff."""

from __future__ import annotations

import os

import pytest
import tifffile

import zemtiff
from conftest import fixture_folder, libtiff_pages, tifffile_pages, write_document


def described(path):
    with tifffile.TiffFile(path) as tif:
        return [p.description for p in tif.pages]


def assert_pages(path, expected_tifffile, expected_libtiff):
    assert tifffile_pages(path) == expected_tifffile
    assert libtiff_pages(path) == expected_libtiff


# (what the call does, the call, the list of page indexes it leaves out of range(6))
EDITS = [
    ("delete one", lambda d: d.pages.__delitem__(2), [0, 1, 3, 4, 5]),
    ("delete a slice", lambda d: d.pages.__delitem__(slice(1, 4)), [0, 4, 5]),
    ("delete every other", lambda d: d.pages.__delitem__(slice(None, None, 2)), [1, 3, 5]),
    ("delete from the end", lambda d: d.delete(-1), [0, 1, 2, 3, 4]),
    ("delete pages named", lambda d: d.delete([d.pages[4], 0]), [1, 2, 3, 5]),
    ("move a run", lambda d: d.move(slice(1, 3), 5), [0, 3, 4, 1, 2, 5]),
    ("move to the end", lambda d: d.move(0, len(d)), [1, 2, 3, 4, 5, 0]),
    ("move back", lambda d: d.move(5, 0), [5, 0, 1, 2, 3, 4]),
    ("move pages in the order given", lambda d: d.move([4, 1, 5], 2), [0, 4, 1, 5, 2, 3]),
    ("move before a page", lambda d: d.move([3, 0], d.pages[2]), [1, 3, 0, 2, 4, 5]),
    ("copy within", lambda d: d.insert(1, d.pages[4]), [0, 4, 1, 2, 3, 4, 5]),
    ("copy several within", lambda d: d.append(d.pages[1:3]), [0, 1, 2, 3, 4, 5, 1, 2]),
    ("copy before the start", lambda d: d.insert(-100, d.pages[-1]), [5, 0, 1, 2, 3, 4, 5]),
]


@pytest.mark.parametrize("kind", ["strips", "tiles"])
@pytest.mark.parametrize("name,edit,left", EDITS, ids=[e[0] for e in EDITS])
def test_each_edit_leaves_the_pages_a_list_would(make, kind, name, edit, left):
    path = make("doc.tif", 6, kind)
    before_tifffile, before_libtiff = tifffile_pages(path), libtiff_pages(path)
    with zemtiff.open(path, "r+") as doc:
        edit(doc)
        assert len(doc) == len(left)
        assert [p.tags["ImageDescription"] for p in doc.pages] == [f"page {k}" for k in left]
    assert_pages(path, [before_tifffile[k] for k in left], [before_libtiff[k] for k in left])


def test_pages_keep_standing_for_their_page_across_edits(make):
    path = make("doc.tif", 5)
    with zemtiff.open(path, "r+") as doc:
        pages = list(doc.pages)
        doc.move(4, 0)
        assert [p.index for p in pages] == [1, 2, 3, 4, 0]
        del doc.pages[2]
        assert [pages[k].index for k in (0, 2, 3, 4)] == [1, 2, 3, 0]
        with pytest.raises(zemtiff.NoSuchPage, match="no longer"):
            pages[1].index
        doc.insert(0, pages[3])
        assert [pages[k].index for k in (0, 2, 3, 4)] == [2, 3, 4, 1]
        assert doc.pages[0] not in pages
        assert pages[3].tags["ImageDescription"] == "page 3"


def test_move_refusals(make):
    path = make("doc.tif", 4)
    with zemtiff.open(path, "r+") as doc:
        with pytest.raises(zemtiff.NoSuchPage, match="one of those moved"):
            doc.move([0, 2], 2)
        with pytest.raises(zemtiff.NoSuchPage):
            doc.move(0, 5)
        with pytest.raises(ValueError, match="twice"):
            doc.move([1, 1], 0)
        other = zemtiff.open(make("other.tif", 1))
        with pytest.raises(ValueError, match="another document"):
            doc.move(other.pages[0], 0)
    assert described(path) == [f"page {k}" for k in range(4)]


def test_pages_copied_from_documents_of_both_byte_orders(tmp_path, byteorder):
    intel = write_document(tmp_path / "intel.tif", 3, "<", "strips", first=0)
    motorola = write_document(tmp_path / "motorola.tif", 3, ">", "tiles", first=10)
    made = tmp_path / "made.tif"
    with zemtiff.open(intel) as a, zemtiff.open(motorola) as b, zemtiff.open(made, "w", byteorder=byteorder) as out:
        out.append(a.pages)
        out.insert(1, b.pages[::-1])
        out.insert(len(out), a.pages[0])
    sources = tifffile_pages(intel) + tifffile_pages(motorola)
    states = libtiff_pages(intel) + libtiff_pages(motorola)
    order = [0, 5, 4, 3, 1, 2, 0]
    assert_pages(made, [sources[k] for k in order], [states[k] for k in order])
    with tifffile.TiffFile(made) as tif:
        assert tif.byteorder == byteorder


def test_a_copy_that_fails_leaves_nothing_of_the_page(make, tmp_path):
    path = make("doc.tif", 2)
    reader = zemtiff.open(make("source.tif", 1))
    size = os.path.getsize(path)
    with zemtiff.open(path, "r+") as doc:
        source = reader.pages[0]
        reader.close()
        with pytest.raises(ValueError, match="closed"):
            doc.append(source)
        with pytest.raises(zemtiff.NoSuchPage):
            doc.insert(7, doc.pages[5])
        with pytest.raises(TypeError):
            doc.append([1])
        assert len(doc) == 2
    assert os.path.getsize(path) == size


def test_an_edit_batch_commits_everything_at_once_or_nothing(make):
    path = make("doc.tif", 5)
    size = os.path.getsize(path)
    before = tifffile_pages(path), libtiff_pages(path)
    with zemtiff.open(path, "r+") as doc:
        with pytest.raises(KeyError):
            with doc.edit():
                assert doc.in_edit
                del doc.pages[0]
                doc.move(0, len(doc))
                for page in doc.pages:
                    page.tags["Artist"] = "someone"
                doc.append(doc.pages[0])
                assert len(doc) == 5
                # Another reader sees the document as it was meanwhile.
                assert described(path) == [f"page {k}" for k in range(5)]
                raise KeyError("stop")
        assert not doc.in_edit
        assert [p.tags["ImageDescription"] for p in doc.pages] == [f"page {k}" for k in range(5)]
        assert "Artist" not in doc.pages[0].tags
    assert (tifffile_pages(path), libtiff_pages(path)) == before
    assert os.path.getsize(path) == size, "an abort cuts the file back"
    with zemtiff.open(path, "r+") as doc:
        with doc.edit():
            doc.move(0, len(doc))
            for page in doc.pages:
                page.tags["Artist"] = "someone"
            with pytest.raises(zemtiff.Error) as nested:
                with doc.edit():
                    pass
            assert nested.value.code == -4533
    assert described(path) == [f"page {k}" for k in (1, 2, 3, 4, 0)]
    assert all(p["tags"][315] == "someone" for p in tifffile_pages(path))


def test_compact_leaves_no_dead_space(make):
    path = make("doc.tif", 6)
    with zemtiff.open(path, "r+") as doc:
        del doc.pages[1:5]
        kept = [doc.pages[0], doc.pages[1]]
        before = os.path.getsize(path)
        doc.compact()
        assert os.path.getsize(path) < before
        assert [p.index for p in kept] == [0, 1]
        assert kept[1].tags["ImageDescription"] == "page 5"
        doc.pages[0].tags["Artist"] = "after the rewrite"
    expected = write_document(path.with_name("expected.tif"), 6, tifffile.TiffFile(path).byteorder)
    pages = tifffile_pages(expected)
    pages[0]["tags"][315] = "after the rewrite"
    assert tifffile_pages(path) == [pages[0], pages[5]]
    libtiff_pages(path)


def test_compact_without_a_delete_and_not_within_a_batch(make):
    path = make("doc.tif", 3)
    with zemtiff.open(path, "r+") as doc:
        for page in doc.pages:
            page.tags["ImageDescription"] = "a longer description than before, written elsewhere"
        grown = os.path.getsize(path)
        doc.compact()
        assert os.path.getsize(path) < grown
        with doc.edit():
            with pytest.raises(zemtiff.Error) as caught:
                doc.compact()
            assert caught.value.code == -4533
    assert len(tifffile_pages(path)) == 3
    libtiff_pages(path)


def test_a_compact_that_cannot_be_made_leaves_the_document_byte_for_byte(make):
    """A document with a second name cannot be rewritten: compact fails, and asking for
    the rewrite wrote nothing to the document on the way."""
    path = make("doc.tif", 3)
    os.link(path, path.with_name("second.tif"))
    before = path.read_bytes()
    with zemtiff.open(path, "r+") as doc:
        with pytest.raises(zemtiff.Error) as caught:
            doc.compact()
        assert caught.value.code == -4518
        assert len(doc.pages) == 3
    assert path.read_bytes() == before


def test_a_copy_carries_the_directories_its_page_points_at(tmp_path, byteorder):
    """A real file's page with Exif and GPS directories, copied: libtiff reads those
    directories of the copy as it reads the original's."""
    original = fixture_folder() / "custom_dir_EXIF_GPS.tiff"
    if not original.exists():
        pytest.skip(f"no {original}")
    made = tmp_path / "made.tif"
    with zemtiff.open(original) as source, zemtiff.open(made, "w", byteorder=byteorder) as out:
        out.append(source.pages[0])
        out.insert(0, source.pages[0])
    theirs = libtiff_pages(original)[0]
    assert theirs["sub_directories"], "the original points at directories"
    assert libtiff_pages(made) == [theirs, theirs]
