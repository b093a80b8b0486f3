"""The driver's failures as Python exceptions, and calls from several threads."""

from __future__ import annotations

import threading
import time

import pytest
import tifffile

import zemtiff
from zemtiff import _zemtiff
from conftest import write_document


def test_each_failure_raises_its_class_with_the_drivers_code_and_text(tmp_path):
    good = write_document(tmp_path / "good.tif", 2)
    (tmp_path / "bad.tif").write_bytes(b"no TIFF header at all")
    cases = [
        ("not a TIFF", lambda: zemtiff.open(tmp_path / "bad.tif"), zemtiff.NotATiff, -4453),
        ("missing", lambda: zemtiff.open(tmp_path / "missing.tif"), zemtiff.Error, -4515),
        ("past the last page", lambda: zemtiff.open(good).pages[2], zemtiff.NoSuchPage, -4501),
        ("an edit of a document opened to read", lambda: zemtiff.open(good).move(0, 2), zemtiff.Error, None),
    ]
    for name, call, cls, code in cases:
        with pytest.raises(cls) as caught:
            call()
        error = caught.value
        assert isinstance(error, zemtiff.Error), name
        assert code is None or error.code == code, name
        assert error.code < 0 and error.text == _zemtiff.error_text(error.code), name
        assert error.text in str(error) and str(error.code) in str(error) and error.what, name
    assert issubclass(zemtiff.NoSuchPage, IndexError)
    assert not issubclass(zemtiff.DocumentChanged, IndexError)


def test_another_writer_makes_the_next_edit_fail_and_the_pages_are_taken_anew(tmp_path, byteorder):
    path = write_document(tmp_path / "doc.tif", 4, byteorder)
    with zemtiff.open(path, "r+") as mine, zemtiff.open(path, "r+") as theirs:
        page = mine.pages[3]
        assert page.tags["ImageDescription"] == "page 3"
        del theirs.pages[0]
        with pytest.raises(zemtiff.DocumentChanged) as caught:
            mine.move(0, 2)
        assert caught.value.code == -4530
        with pytest.raises(zemtiff.NoSuchPage):
            page.index  # it stood for a page of the document as it was
        assert len(mine) == 3
        mine.move(0, 2)  # a retry edits the pages as they are now
    with tifffile.TiffFile(path) as tif:
        assert [p.description for p in tif.pages] == ["page 2", "page 1", "page 3"]


def test_a_writer_that_waits_too_long_for_the_lock_is_busy(tmp_path):
    path = write_document(tmp_path / "doc.tif", 3)
    with zemtiff.open(path, "r+") as holder, zemtiff.open(path, "r+", lock_wait=0) as other:
        with holder.edit():
            with pytest.raises(zemtiff.DocumentBusy) as caught:
                del other.pages[0]
            assert caught.value.code == -4531
        assert len(other) == 3


def test_the_interpreter_lock_is_released_while_the_driver_waits(tmp_path):
    """A thread whose edit waits inside the driver for another handle's lock leaves the
    interpreter to the main thread, which ends the batch that holds the lock."""
    path = write_document(tmp_path / "doc.tif", 3)
    holder = zemtiff.open(path, "r+")
    waiter = zemtiff.open(path, "r+", lock_wait=20)
    outcome: dict[str, object] = {}
    started = threading.Event()

    def edit_when_free() -> None:
        started.set()
        try:
            waiter.move(0, 3)
            outcome["result"] = "moved"
        except zemtiff.Error as error:
            outcome["result"] = type(error).__name__
        outcome["ended"] = time.monotonic()

    with holder.edit():
        thread = threading.Thread(target=edit_when_free)
        thread.start()
        started.wait()
        time.sleep(0.3)
        assert thread.is_alive(), "the waiting edit is still waiting"
        committed = time.monotonic()
    thread.join(20)
    assert not thread.is_alive()
    assert outcome["result"] == "moved"
    assert outcome["ended"] >= committed
    holder.close()
    waiter.close()
    with tifffile.TiffFile(path) as tif:
        assert [p.description for p in tif.pages] == ["page 1", "page 2", "page 0"]


def test_threads_on_one_document_and_on_several(tmp_path):
    shared = zemtiff.open(write_document(tmp_path / "shared.tif", 8), "r+")
    own = [zemtiff.open(write_document(tmp_path / f"own{k}.tif", 4), "r+") for k in range(3)]
    failures: list[BaseException] = []

    def read_shared() -> None:
        try:
            for _ in range(100):
                for page in shared.pages[:3]:
                    assert page.tags["ImageDescription"].startswith("page ")
                    assert b"".join(page.raw_segments())
        except BaseException as error:  # noqa: BLE001 - reported by the main thread
            failures.append(error)

    def edit_own(doc: zemtiff.Document) -> None:
        try:
            for k in range(30):
                doc.move(0, len(doc))
                doc.pages[k % 4].tags["Artist"] = f"pass {k}"
        except BaseException as error:  # noqa: BLE001
            failures.append(error)

    def move_shared() -> None:
        try:
            for _ in range(50):
                shared.move(7, 0)
        except BaseException as error:  # noqa: BLE001
            failures.append(error)

    threads = [threading.Thread(target=read_shared) for _ in range(3)]
    threads += [threading.Thread(target=edit_own, args=(d,)) for d in own]
    threads.append(threading.Thread(target=move_shared))
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
    # 50 moves of the last page to the front: 50 mod 8 = 2 rotations.
    assert [p.tags["ImageDescription"] for p in shared.pages] == [f"page {k}" for k in (6, 7, 0, 1, 2, 3, 4, 5)]
    for doc in own:
        assert [p.tags["ImageDescription"] for p in doc.pages] == [f"page {k}" for k in (2, 3, 0, 1)]
        doc.close()
    shared.close()
