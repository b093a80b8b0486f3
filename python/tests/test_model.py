"""Random sequences of moves, deletes, page copies and tag changes, applied to a
document and to a plain list of its pages: tifffile reads the two alike after every
step and after a reopen, libtiff at the end. The same sequences within an edit batch
that raises at a random step leave the document as it was before the batch."""

from __future__ import annotations

import copy
import os
import tempfile
from pathlib import Path
from typing import Any

from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import zemtiff
from conftest import libtiff_states, tifffile_pages, write_document, zemtiff_pages

SETTINGS = settings(max_examples=40, deadline=None, database=None, suppress_health_check=[HealthCheck.too_slow])

# The tags a step may set, with the values it may give them.
TAG_VALUES = {
    # Artist; tifffile strips the spaces at either end of a text, which the driver keeps.
    315: st.text(alphabet="abcdefgh xyz", max_size=12).map(str.strip),
    65000: st.integers(0, 65535),
    65001: st.lists(st.integers(-70000, 70000), min_size=1, max_size=4).map(tuple),
}


class Model:
    """The pages a document should hold: each the summary tifffile gives of a source
    page, with the tags the steps changed."""

    def __init__(self, pages: list[dict[str, Any]]) -> None:
        self.pages = pages

    def expected(self) -> list[dict[str, Any]]:
        return self.pages


def step(data: st.DataObject, doc: zemtiff.Document, other: zemtiff.Document, model: Model,
         others: list[dict[str, Any]]) -> str:
    """One random edit, made on `doc` and on `model`; what it was, for a failure message."""
    n = len(model.pages)
    kinds = ["move", "insert", "set", "unset"] + (["delete"] if n > 1 else [])
    kind = data.draw(st.sampled_from(kinds), label="edit")
    if kind == "delete":
        first = data.draw(st.integers(0, n - 1), label="first")
        last = data.draw(st.integers(first, min(n - 1, first + n - 2)), label="last")  # one page stays
        del doc.pages[first : last + 1]
        del model.pages[first : last + 1]
        return f"del pages[{first}:{last + 1}]"
    if kind == "move":
        moved = data.draw(st.lists(st.integers(0, n - 1), min_size=1, max_size=min(3, n), unique=True), label="pages")
        to = data.draw(st.integers(0, n), label="to")
        if to in moved:
            try:
                doc.move(moved, to)
            except zemtiff.NoSuchPage:
                return f"move({moved}, {to}) refused"
            raise AssertionError(f"move({moved}, {to}) onto a moved page was made")
        doc.move(moved, to)
        anchor = model.pages[to] if to < n else None
        taken = [model.pages[k] for k in moved]
        rest = [p for k, p in enumerate(model.pages) if k not in moved]
        at = len(rest) if anchor is None else next(i for i, p in enumerate(rest) if p is anchor)
        model.pages[:] = rest[:at] + taken + rest[at:]
        return f"move({moved}, {to})"
    if kind == "insert":
        at = data.draw(st.integers(-n - 1, n + 1), label="at")
        if data.draw(st.booleans(), label="from the other document"):
            k = data.draw(st.integers(0, len(others) - 1), label="page of the other")
            doc.insert(at, other.pages[k])
            source = others[k]
        else:
            k = data.draw(st.integers(0, n - 1), label="page")
            doc.insert(at, doc.pages[k])
            source = model.pages[k]
        model.pages.insert(at, copy.deepcopy(source))
        return f"insert({at}, page {k})"
    k = data.draw(st.integers(0, n - 1), label="page")
    tag = data.draw(st.sampled_from(sorted(TAG_VALUES)), label="tag")
    tags = model.pages[k]["tags"]
    if kind == "unset":
        if tag in tags:
            del doc.pages[k].tags[tag]
            del tags[tag]
        else:
            try:
                del doc.pages[k].tags[tag]
            except KeyError:
                return f"del tags[{tag}] of page {k}: none"
            raise AssertionError(f"page {k} had no tag {tag} to delete")
        return f"del tags[{tag}] of page {k}"
    value = data.draw(TAG_VALUES[tag], label="value")
    doc.pages[k].tags[tag] = value
    tags[tag] = value[0] if isinstance(value, tuple) and len(value) == 1 else value
    return f"tags[{tag}] = {value!r} on page {k}"


def documents(folder: Path, data: st.DataObject) -> tuple[Path, Path]:
    orders = data.draw(st.sampled_from(["<<", "<>", "><", ">>"]), label="byte orders")
    path = write_document(folder / "doc.tif", data.draw(st.integers(2, 8), label="pages"), orders[0])
    other = write_document(folder / "other.tif", 3, orders[1], "tiles", first=20)
    return path, other


@SETTINGS
@given(st.data())
def test_random_edits_leave_what_a_list_of_the_pages_says(data):
    with tempfile.TemporaryDirectory() as folder:
        path, other_path = documents(Path(folder), data)
        model = Model(tifffile_pages(path))
        others = tifffile_pages(other_path)
        done = []
        with zemtiff.open(path, "r+") as doc, zemtiff.open(other_path) as other:
            for _ in range(data.draw(st.integers(3, 12), label="steps")):
                done.append(step(data, doc, other, model, others))
                assert tifffile_pages(path) == model.expected(), done
            assert zemtiff_pages(doc) == model.expected(), done
        with zemtiff.open(path) as again:
            assert zemtiff_pages(again) == model.expected(), done
        # libtiff reads every page the steps left, its pieces those tifffile read.
        state = libtiff_states(path)[0]
        assert len(state["pages"]) == len(model.pages)
        assert [[bytes.fromhex(p) for p in page["pieces"]] for page in state["pages"]] == [
            page["pieces"] for page in model.pages
        ]


@SETTINGS
@given(st.data())
def test_random_edits_in_a_batch_that_raises_leave_the_document_as_it_was(data):
    with tempfile.TemporaryDirectory() as folder:
        path, other_path = documents(Path(folder), data)
        before = tifffile_pages(path)
        size = os.path.getsize(path)
        model = Model(copy.deepcopy(before))
        others = tifffile_pages(other_path)
        steps = data.draw(st.integers(1, 8), label="steps")
        stop = data.draw(st.integers(0, steps), label="the step that raises")
        done = []
        with zemtiff.open(path, "r+") as doc, zemtiff.open(other_path) as other:
            pages = list(doc.pages)
            try:
                with doc.edit():
                    for k in range(steps):
                        if k == stop:
                            raise InterruptedError(k)
                        done.append(step(data, doc, other, model, others))
                        # The batch sees its own edits; every other reader the document as it was.
                        assert zemtiff_pages(doc) == model.expected(), done
                        assert tifffile_pages(path) == before, done
                    raise InterruptedError(steps)
            except InterruptedError:
                pass
            assert [p.index for p in pages] == list(range(len(before))), "pages stand where they stood"
            assert zemtiff_pages(doc) == before, done
        assert tifffile_pages(path) == before, done
        assert os.path.getsize(path) == size, done
