"""Multi-page TIFF documents read and edited in place through the ZEMTIFF driver.

>>> import zemtiff
>>> with zemtiff.open("scans.tif", "r+") as doc:      # doctest: +SKIP
...     del doc.pages[3:5]                             # two links rewritten, nothing copied
...     doc.move(0, len(doc))                          # the first page to the end
...     doc.pages[0].tags["ImageDescription"] = "cover"

Pages are indexed from 0, as Python sequences are; the driver and the
``zemtiff`` tool number them from 1. Every change is one commit of the driver
(a failure leaves the document as it was); ``with doc.edit():`` makes all
changes inside one commit. See docs/python.md.
"""

from __future__ import annotations

import contextlib
import os
import threading
import warnings
from collections.abc import Iterable, Iterator, MutableMapping, Sequence
from typing import Any, Optional, Union, overload

from . import _zemtiff
from ._zemtiff import DocumentBusy, DocumentChanged, Error, NoSuchPage, NotATiff

__all__ = [
    "open",
    "Document",
    "Pages",
    "Page",
    "Tags",
    "Error",
    "DocumentChanged",
    "DocumentBusy",
    "NotATiff",
    "NoSuchPage",
]

# The driver places a page's pieces itself: a value given for these would
# point at bytes that are not the page's.
_PLACED_BY_DRIVER = frozenset({273, 279, 324, 325})

PageRef = Union[int, "Page"]
PageSelection = Union[int, slice, "Page", Iterable[Union[int, "Page"]]]


def open(  # noqa: A001 - the idiom of io.open and tifffile
    path: Union[str, os.PathLike[str]],
    mode: str = "r",
    *,
    sync: Optional[int] = None,
    lock_wait: Optional[float] = None,
    byteorder: str = "<",
) -> Document:
    """Opens the TIFF document at `path`.

    mode: "r" reads only; "r+" reads and edits an existing document; "w"
    makes a new, empty document (replacing a file of that name), in
    `byteorder` "<" (Intel) or ">" (Motorola). sync: the edits' flushes
    (0 none, 1 a barrier before each edit becomes visible, 2 also after it,
    so that an edit that returned survives a power cut); None keeps the
    setting of ZEMSUITE.INI. lock_wait: seconds an edit waits for another
    writer's lock before DocumentBusy; None keeps the setting.
    """
    return Document(path, mode, sync=sync, lock_wait=lock_wait, byteorder=byteorder)


def _no_such_page(what: str) -> Error:
    return _zemtiff.error(_zemtiff.ERR_NO_SUCH_PAGE, what)


class Document:
    """A TIFF document opened through the driver; a context manager that closes it."""

    def __init__(
        self,
        path: Union[str, os.PathLike[str]],
        mode: str = "r",
        *,
        sync: Optional[int] = None,
        lock_wait: Optional[float] = None,
        byteorder: str = "<",
    ) -> None:
        if mode not in ("r", "r+", "w"):
            raise ValueError(f'mode is "r", "r+" or "w", not {mode!r}')
        if sync not in (None, 0, 1, 2):
            raise ValueError(f"sync is 0, 1 or 2, not {sync!r}")
        if byteorder not in ("<", ">"):
            raise ValueError(f'byteorder is "<" or ">", not {byteorder!r}')
        self._handle = _zemtiff.Handle(os.fspath(path), mode, sync, lock_wait, byteorder == ">")
        # Which page stands at each index, as this handle's own edits leave
        # them: a Page keeps standing for its page while pages move around it.
        self._lock = threading.RLock()
        self._order: list[int] = []
        self._positions: Optional[dict[int, int]] = None
        self._next_token = 0
        self._renumber(self._handle.page_count())
        self.pages = Pages(self)

    # ---- the model of pages --------------------------------------------------------

    def _renumber(self, count: int) -> None:
        """Forgets every page: each index stands for a new page."""
        self._order = list(range(self._next_token, self._next_token + count))
        self._next_token += count
        self._positions = None

    def _new_token(self) -> int:
        self._next_token += 1
        return self._next_token - 1

    def _changed(self) -> None:
        self._positions = None

    def _index_of(self, token: int) -> Optional[int]:
        positions = self._positions
        if positions is None:
            positions = {t: k for k, t in enumerate(self._order)}
            self._positions = positions
        return positions.get(token)

    def _call(self, function: Any, *args: Any) -> Any:
        """A call of the driver; the pages are renumbered when another writer changed them."""
        try:
            return function(*args)
        except DocumentChanged:
            self._renumber(self._handle.page_count())
            raise

    def _count(self) -> int:
        count = self._call(self._handle.page_count)
        if count != len(self._order):
            # Another handle changed the document: its pages are not the ones known.
            self._renumber(count)
        return count

    def _index(self, ref: PageRef, count: int, what: str) -> int:
        if isinstance(ref, Page):
            if ref._doc is not self:
                raise ValueError(f"{what}: the page belongs to another document")
            return ref.index
        if not isinstance(ref, int) or isinstance(ref, bool):
            raise TypeError(f"{what}: a page is an int index or a Page, not {type(ref).__name__}")
        index = ref + count if ref < 0 else ref
        if not 0 <= index < count:
            raise _no_such_page(f"{what}: no page at index {ref} of {self.path} ({count} pages)")
        return index

    def _indexes(self, pages: PageSelection, count: int, what: str) -> list[int]:
        if isinstance(pages, slice):
            return list(range(*pages.indices(count)))
        if isinstance(pages, (int, Page)):
            return [self._index(pages, count, what)]
        out = [self._index(p, count, what) for p in pages]
        if len(set(out)) != len(out):
            raise ValueError(f"{what}: a page is named twice")
        return out

    # ---- the document ----------------------------------------------------------------

    @property
    def path(self) -> str:
        return self._handle.path

    @property
    def mode(self) -> str:
        return self._handle.mode

    @property
    def closed(self) -> bool:
        return self._handle.closed

    @property
    def byteorder(self) -> str:
        """"<" for an Intel ("II") document, ">" for a Motorola ("MM") one."""
        return ">" if self._handle.byte_order() == 0x4D4D else "<"

    @property
    def in_edit(self) -> bool:
        """Whether an edit batch (`edit()`) is open."""
        return self._handle.in_edit

    def __len__(self) -> int:
        with self._lock:
            return self._count()

    def __iter__(self) -> Iterator[Page]:
        return iter(self.pages)

    def __enter__(self) -> Document:
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"mode {self.mode!r}"
        return f"<zemtiff.Document {self.path!r}, {state}>"

    def close(self) -> None:
        """Closes the document (an edit batch still open is abandoned; the document stays
        as it was before it). Pages of it raise ValueError afterwards. Closing twice is
        allowed."""
        with self._lock:
            self._handle.close()

    # ---- edits -------------------------------------------------------------------------

    def delete(self, pages: PageSelection) -> None:
        """Deletes pages in place by relinking past them (`del doc.pages[i]` does the
        same); their bytes stay in the file as dead space until `compact()`."""
        with self._lock:
            count = self._count()
            indexes = sorted(set(self._indexes(pages, count, "deleting pages")), reverse=True)
            # Run by run from the back, so that every index still names its page.
            k = 0
            while k < len(indexes):
                end = k + 1
                while end < len(indexes) and indexes[end] == indexes[end - 1] - 1:
                    end += 1
                first, last = indexes[end - 1], indexes[k]
                self._call(self._handle.delete, first + 1, last + 1)
                del self._order[first : last + 1]
                self._changed()
                k = end

    def move(self, pages: PageSelection, to: PageRef) -> None:
        """Moves `pages` (an index, a slice, a Page or several), in the order given, to
        stand right before the page at index `to` now (a Page, or an index;
        ``len(doc)`` is the end). Only links and directories are written."""
        with self._lock:
            count = self._count()
            indexes = self._indexes(pages, count, "moving pages")
            if isinstance(to, Page):
                dest = self._index(to, count, "moving pages")
            elif isinstance(to, int) and to == count:
                dest = count
            else:
                dest = self._index(to, count, "moving pages")
            if dest in indexes:
                raise _no_such_page(f"moving pages before index {dest}: that page is one of those moved")
            if not indexes:
                return
            run = indexes == list(range(indexes[0], indexes[0] + len(indexes)))
            if run:
                self._call(self._handle.move, indexes[0] + 1, indexes[-1] + 1, dest + 1)
                self._model_move(indexes[0], indexes[-1], dest)
                return
            anchor = self._order[dest] if dest < count else None
            for token in [self._order[i] for i in indexes]:
                at = self._index_of(token)
                assert at is not None
                before = len(self._order) if anchor is None else self._index_of(anchor)
                assert before is not None
                if at + 1 != before:
                    self._call(self._handle.move, at + 1, at + 1, before + 1)
                    self._model_move(at, at, before)

    def _model_move(self, first: int, last: int, dest: int) -> None:
        moved = self._order[first : last + 1]
        rest = self._order[:first] + self._order[last + 1 :]
        at = dest if dest < first else dest - len(moved)
        self._order = rest[:at] + moved + rest[at:]
        self._changed()

    def insert(self, index: int, pages: Union[Page, Iterable[Page]]) -> None:
        """Inserts copies of whole pages, of this document or another, before `index`
        (as list.insert does). Each copy carries every tag and the blocks its tags
        point at (sub-directories, old-style JPEG tables), with its data as stored."""
        sources = [pages] if isinstance(pages, Page) else list(pages)
        for page in sources:
            if not isinstance(page, Page):
                raise TypeError(f"insert takes Pages, not {type(page).__name__}")
        with self._lock:
            count = self._count()
            at = max(0, min(count, index + count if index < 0 else index))
            for page in sources:
                number = page.index + 1
                self._call(self._handle.copy_page, page._doc._handle, number, at + 1)
                self._order.insert(at, self._new_token())
                self._changed()
                at += 1

    def append(self, pages: Union[Page, Iterable[Page]]) -> None:
        """Copies whole pages to the end (see `insert`)."""
        self.insert(len(self), pages)

    def compact(self) -> None:
        """Rewrites the document without dead space: the driver copies every page into a
        new file that then takes the document's name, and the document is opened again.
        Not within an edit batch."""
        with self._lock:
            self._call(self._handle.compact)

    @contextlib.contextmanager
    def edit(self) -> Iterator[Document]:
        """An edit batch: every change inside the block is made at once when it ends, or
        none of them when it raises (the document is then as it was before)."""
        with self._lock:
            self._call(self._handle.edit_begin)
            saved = list(self._order)
        try:
            yield self
        except BaseException:
            with self._lock:
                self._order = saved
                self._changed()
                if not self._handle.closed:
                    self._handle.edit_abort()
            raise
        with self._lock:
            try:
                flushed = self._handle.edit_commit()
            except BaseException:
                self._order = saved
                self._changed()
                raise
        if not flushed:
            warnings.warn(
                f"{self.path}: the edits are made, but they could not be flushed to the disk: "
                "a power cut may still lose them",
                RuntimeWarning,
                stacklevel=3,
            )


class Pages(Sequence["Page"]):
    """The pages of a document, from index 0; `del pages[i]` and `del pages[a:b]` delete."""

    def __init__(self, doc: Document) -> None:
        self._doc = doc

    def __len__(self) -> int:
        return len(self._doc)

    @overload
    def __getitem__(self, key: int) -> Page: ...

    @overload
    def __getitem__(self, key: slice) -> list[Page]: ...

    def __getitem__(self, key: Union[int, slice]) -> Union[Page, list[Page]]:
        doc = self._doc
        with doc._lock:
            count = doc._count()
            if isinstance(key, slice):
                return [Page(doc, doc._order[k]) for k in range(*key.indices(count))]
            return Page(doc, doc._order[doc._index(key, count, "taking a page")])

    def __iter__(self) -> Iterator[Page]:
        doc = self._doc
        with doc._lock:
            doc._count()
            tokens = list(doc._order)
        return (Page(doc, t) for t in tokens)

    def __delitem__(self, key: Union[int, slice]) -> None:
        self._doc.delete(key)

    def __repr__(self) -> str:
        return f"<zemtiff.Pages of {self._doc.path!r}: {len(self)} pages>"


class Page:
    """One page of a document. It keeps standing for its page while this document's own
    edits move pages around it; a deleted page raises NoSuchPage. Properties read the
    driver's reading of the page each time they are asked."""

    __slots__ = ("_doc", "_token")

    def __init__(self, doc: Document, token: int) -> None:
        self._doc = doc
        self._token = token

    @property
    def document(self) -> Document:
        return self._doc

    @property
    def index(self) -> int:
        """The page's index in its document now."""
        index = self._doc._index_of(self._token)
        if index is None:
            raise _no_such_page(
                f"{self._doc.path}: the page is no longer in the document "
                "(deleted, or the document was changed by another writer)"
            )
        return index

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Page) and other._doc is self._doc and other._token == self._token

    def __hash__(self) -> int:
        return hash((id(self._doc), self._token))

    def __repr__(self) -> str:
        where = self._doc._index_of(self._token)
        at = "deleted" if where is None else f"index {where}"
        return f"<zemtiff.Page {at} of {self._doc.path!r}>"

    @property
    def tags(self) -> Tags:
        """The page's tags as its directory holds them, a mutable mapping."""
        return Tags(self)

    def raw_segments(self) -> Iterator[bytes]:
        """The page's strips or tiles, one bytes object each, exactly as the driver's page
        read delivers them (still compressed; an old-style JPEG page's first piece starts
        with its stream)."""
        reader = self._doc._call(self._doc._handle.segments, self.index + 1)
        try:
            yield from reader
        finally:
            reader.close()

    def _facts(self) -> dict[str, Any]:
        return self._doc._call(self._doc._handle.facts, self.index + 1)

    @property
    def shape(self) -> tuple[int, ...]:
        """(length, width), with the samples last (or first, for separate planes) when
        a pixel has more than one."""
        f = self._facts()
        if f["samples_per_pixel"] == 1:
            return (f["length"], f["width"])
        if f["planar_configuration"] == 2:
            return (f["samples_per_pixel"], f["length"], f["width"])
        return (f["length"], f["width"], f["samples_per_pixel"])

    @property
    def width(self) -> int:
        return self._facts()["width"]

    @property
    def length(self) -> int:
        return self._facts()["length"]

    @property
    def compression(self) -> int:
        return self._facts()["compression"]

    @property
    def compression_name(self) -> Optional[str]:
        """As the tool names it ("LZW", "JPEG (old-style)", ...); None for a code it does not know."""
        return _zemtiff.code_name(259, self.compression)

    @property
    def photometric(self) -> int:
        return self._facts()["photometric"]

    @property
    def bits_per_sample(self) -> int:
        return self._facts()["bits_per_sample"]

    @property
    def samples_per_pixel(self) -> int:
        return self._facts()["samples_per_pixel"]

    @property
    def planar_configuration(self) -> int:
        return self._facts()["planar_configuration"]

    @property
    def is_tiled(self) -> bool:
        return self._facts()["tiled"]

    @property
    def pieces(self) -> int:
        """How many strips or tiles the page has."""
        return self._facts()["pieces"]

    @property
    def data_bytes(self) -> int:
        """The bytes of all its strips or tiles, as stored."""
        return self._facts()["data_bytes"]


TagKey = Union[str, int]


class Tags(MutableMapping[TagKey, Any]):
    """A page's tags, by name (as the zemtiff tool names them: "ImageWidth", "XResolution",
    any case) or number. Values: int; fractions.Fraction for RATIONAL; float; str for
    ASCII; bytes for BYTE and UNDEFINED; a tuple for several values.

    The page is read at the first look and again after every change made through this
    mapping. Each change is one commit (all of them one, within `doc.edit()`)."""

    def __init__(self, page: Page) -> None:
        self._page = page
        self._tags: Optional[dict[int, tuple[int, Any]]] = None

    def _load(self) -> dict[int, tuple[int, Any]]:
        if self._tags is None:
            doc = self._page._doc
            tags: dict[int, tuple[int, Any]] = {}
            # A directory that holds a tag twice is read, and changed, by its first.
            for tag, kind, value in doc._call(doc._handle.tags, self._page.index + 1):
                tags.setdefault(tag, (kind, value))
            self._tags = tags
        return self._tags

    @staticmethod
    def _id(key: object) -> int:
        if isinstance(key, bool):
            raise KeyError(key)
        if isinstance(key, int):
            if not 1 <= key <= 65535:
                raise KeyError(key)
            return key
        if isinstance(key, str):
            found = _zemtiff.tag_id(key)
            if found is None:
                raise KeyError(key)
            return found
        raise KeyError(key)

    def _changeable(self, key: object) -> int:
        tag = self._id(key)
        if tag in _PLACED_BY_DRIVER:
            raise ValueError(f"{_zemtiff.tag_name(tag)} ({tag}) is placed by the driver and cannot be changed")
        return tag

    def __getitem__(self, key: TagKey) -> Any:
        tags = self._load()
        tag = self._id(key)
        if tag not in tags:
            raise KeyError(key)
        return tags[tag][1]

    def __setitem__(self, key: TagKey, value: Any) -> None:
        self.set(key, value)

    def set(self, key: TagKey, value: Any, type: Optional[str] = None) -> None:  # noqa: A002
        """Sets a tag, in the type named ("SHORT", "LONG", "RATIONAL", "ASCII", ...) or
        else in the type the page's tag has, when the value fits it, or else in the
        type the value calls for (str ASCII, bytes BYTE, float DOUBLE, Fraction
        RATIONAL, int SHORT or LONG, negative SSHORT or SLONG)."""
        tag = self._changeable(key)
        type_id = None
        if type is not None:
            type_id = _zemtiff.type_id(type)
            if type_id is None:
                raise ValueError(f"{type!r} is no value type")
            if type_id == 7:
                raise ValueError("UTF16 is the tag engine's own text, which the driver writes as one byte per unit: "
                                 "give text as ASCII (UTF-8)")
        existing = self._load().get(tag)
        doc = self._page._doc
        number = self._page.index + 1
        self._tags = None
        doc._call(doc._handle.set_tag, number, tag, value, type_id, existing[0] if existing else None)

    def __delitem__(self, key: TagKey) -> None:
        tag = self._changeable(key)
        doc = self._page._doc
        number = self._page.index + 1
        self._tags = None
        if not doc._call(doc._handle.unset_tag, number, tag):
            raise KeyError(key)

    def __iter__(self) -> Iterator[TagKey]:
        for tag in list(self._load()):
            yield _zemtiff.tag_name(tag) or tag

    def __len__(self) -> int:
        return len(self._load())

    def __contains__(self, key: object) -> bool:
        try:
            return self._id(key) in self._load()
        except KeyError:
            return False

    def type(self, key: TagKey) -> str:  # noqa: A003
        """The name of the tag's value type as the driver holds it ("SHORT", ...)."""
        tags = self._load()
        tag = self._id(key)
        if tag not in tags:
            raise KeyError(key)
        kind = tags[tag][0]
        return _zemtiff.type_name(kind) or f"type {kind}"

    def by_number(self) -> dict[int, Any]:
        """Every tag's values by tag number."""
        return {tag: value for tag, (_, value) in self._load().items()}

    def __repr__(self) -> str:
        return f"<zemtiff.Tags {dict(self)!r}>"
