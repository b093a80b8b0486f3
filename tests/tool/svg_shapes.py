#!/usr/bin/env python3
"""Reads a `zemtiff layout --svg` picture with an XML parser and prints its
parts, one tab-separated line each, for the layout tests:

  shapes  <number of elements in the document>
  bar     <class> <x> <width>
  legend  <class> <fill> <text beside the swatch>
  band    <class> <fill> <label>
  leftout <text>

A picture that is not well-formed XML, or not SVG, fails with status 1."""
import sys
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"


def main(path):
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        print(f"not well-formed: {e}", file=sys.stderr)
        return 1
    if root.tag != SVG + "svg":
        print(f"root element is {root.tag}", file=sys.stderr)
        return 1
    print(f"shapes\t{sum(1 for _ in root.iter())}")
    groups = {g.get("id"): g for g in root.iter(SVG + "g")}
    for rect in groups["bar"].iter(SVG + "rect"):
        print(f"bar\t{rect.get('class')}\t{rect.get('x')}\t{rect.get('width')}")
    for name, section in (("legend", "legend"), ("list", "band")):
        rects = list(groups[name].iter(SVG + "rect"))
        texts = list(groups[name].iter(SVG + "text"))
        if len(rects) != len(texts):
            print(f"{name}: {len(rects)} swatches, {len(texts)} texts", file=sys.stderr)
            return 1
        for rect, text in zip(rects, texts):
            print(f"{section}\t{rect.get('class')}\t{rect.get('fill')}\t{text.text}")
    if "left-out" in groups:
        for text in groups["left-out"].iter(SVG + "text"):
            print(f"leftout\t{text.text}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
