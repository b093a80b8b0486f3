"""zemtiff beside tifffile on a document of 10,000 pages (python/bench, README):

- every page's tags and raw data read: zemtiff's `page.tags` and `page.raw_segments()`,
  tifffile's `page.tags` and a read of each strip where `page.dataoffsets` says it lies;
- one page deleted: zemtiff's `del doc.pages[k]` in place (at each Sync level), tifffile's
  shortest way, which writes every other page into a new file (pixels decoded and coded
  again), then takes the document's name.

Run: PYTHONPATH=build/bench/python /usr/bin/python3 python/bench/bench_zemtiff.py [FOLDER]
(FOLDER on the disk to measure; default the temporary directory). Prints medians of 5.
"""

from __future__ import annotations

import os
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
import tifffile

import zemtiff

PAGES = 10_000
REPEATS = 5


def make_document(path: Path) -> None:
    with tifffile.TiffWriter(path) as writer:
        for k in range(PAGES):
            writer.write(np.full((32, 32), k % 251, np.uint8), description=f"page {k}", metadata=None,
                         rowsperstrip=16, resolution=(300, 300))


def read_zemtiff(path: Path) -> int:
    total = 0
    with zemtiff.open(path) as doc:
        for page in doc.pages:
            tags = page.tags.by_number()
            total += len(tags) + sum(len(piece) for piece in page.raw_segments())
    return total


def read_tifffile(path: Path) -> int:
    total = 0
    with tifffile.TiffFile(path) as tif:
        fh = tif.filehandle
        for page in tif.pages:
            tags = {t.code: t.value for t in page.tags.values()}
            total += len(tags)
            for offset, count in zip(page.dataoffsets, page.databytecounts):
                fh.seek(offset)
                total += len(fh.read(count))
    return total


def delete_zemtiff(path: Path, sync: int) -> None:
    with zemtiff.open(path, "r+", sync=sync) as doc:
        del doc.pages[PAGES // 2]


def delete_tifffile(path: Path) -> None:
    """The shortest tifffile way: every other page written anew, then renamed into place."""
    out = path.with_suffix(".new.tif")
    with tifffile.TiffFile(path) as tif, tifffile.TiffWriter(out) as writer:
        for k, page in enumerate(tif.pages):
            if k != PAGES // 2:
                writer.write(page.asarray(), description=page.description, metadata=None,
                             rowsperstrip=page.rowsperstrip, resolution=(300, 300))
    os.replace(out, path)


def median_seconds(job, prepare=None) -> float:
    times = []
    for _ in range(REPEATS):
        if prepare:
            prepare()
        start = time.perf_counter()
        job()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main() -> None:
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(tempfile.gettempdir())
    with tempfile.TemporaryDirectory(dir=folder) as work:
        original = Path(work) / "original.tif"
        document = Path(work) / "doc.tif"
        make_document(original)
        assert read_zemtiff(original) == read_tifffile(original)

        def fresh() -> None:
            shutil.copyfile(original, document)

        ours = median_seconds(lambda: read_zemtiff(original))
        theirs = median_seconds(lambda: read_tifffile(original))
        print(f"read every page's tags and raw data, {PAGES} pages: zemtiff {ours * 1e3:.0f} ms, "
              f"tifffile {theirs * 1e3:.0f} ms ({ours / theirs:.2f}x)")
        tifffile_delete = median_seconds(lambda: delete_tifffile(document), fresh)
        for sync in (0, 1, 2):
            delete = median_seconds(lambda s=sync: delete_zemtiff(document, s), fresh)
            print(f"delete one page (open, delete, close) at Sync {sync}: zemtiff {delete * 1e3:.2f} ms, "
                  f"tifffile rewrite {tifffile_delete * 1e3:.0f} ms ({delete / tifffile_delete:.4f}x)")


if __name__ == "__main__":
    main()
