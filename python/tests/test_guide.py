"""The examples of docs/python.md run as they stand, in order, in a folder of their own."""

from __future__ import annotations

import os
import re
from pathlib import Path

import pytest


def guide_examples() -> list[str]:
    guide = Path(os.environ.get("ZEM_PYTHON_GUIDE", Path(__file__).parents[2] / "docs" / "python.md"))
    return re.findall(r"^```python\n(.*?)^```", guide.read_text(encoding="utf-8"), re.MULTILINE | re.DOTALL)


def test_the_guide_has_its_examples():
    assert len(guide_examples()) >= 6


def test_the_guides_examples_run(tmp_path, monkeypatch, capsys):
    monkeypatch.chdir(tmp_path)
    names: dict[str, object] = {"__name__": "guide"}
    for number, example in enumerate(guide_examples()):
        try:
            exec(compile(example, f"python.md example {number}", "exec"), names)  # noqa: S102
        except Exception as error:  # noqa: BLE001 - the failing example is named
            pytest.fail(f"example {number} of the guide fails: {error!r}\n{example}")
    out = capsys.readouterr().out
    # What the examples print shows what they did.
    assert "scans.tif 0" in out and "-4501" in out
    assert "5 >" in out  # two covers and the three pages left of the scans
