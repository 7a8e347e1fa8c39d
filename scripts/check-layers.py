#!/usr/bin/env python3
"""Fails when an engine or app file includes a header of a layer above its own.

The engine is layered so that arrows run one way:
    canvas, objects <- filters <- document <- colour, codecs <- image, font, shading <- render <- facade <- app
A file may include headers of its own folder and of the layers below it; Base.h and Resources.h at
the engine's root may be included by everyone. Prints every offending include and exits 1.
Usage: scripts/check-layers.py [SOURCE_ROOT]
"""
import pathlib
import re
import sys

# What each layer may include besides itself and the shared root headers.
BELOW = {
    "canvas": set(),
    "objects": set(),
    "filters": {"objects"},
    "document": {"objects", "filters"},
    "colour": {"objects", "filters", "document"},
    "codecs": {"objects", "filters", "document"},
    "image": {"canvas", "objects", "filters", "document", "colour", "codecs"},
    "font": {"canvas", "objects", "filters", "document", "colour", "codecs"},
    "shading": {"canvas", "objects", "filters", "document", "colour"},
    "render": {"canvas", "objects", "filters", "document", "colour", "codecs", "image", "font",
               "shading"},
}
SHARED_ROOT = {"Base.h", "Resources.h"}
ALL_ENGINE = set(BELOW) | {"facade"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of_header(include):
    """The layer an engine include path belongs to ("facade" for the engine's root headers)."""
    parts = include.split("/")
    if len(parts) == 1:
        return None if include in SHARED_ROOT else "facade"
    return parts[0] if parts[0] in BELOW else None


def layer_of_file(path, engine):
    relative = path.relative_to(engine)
    if len(relative.parts) == 1:
        return "facade"
    return relative.parts[0]


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    engine = root / "engine"
    problems = []
    files = [p for p in engine.rglob("*") if p.suffix in (".h", ".cpp")]
    files += [p for p in (root / "app").rglob("*") if p.suffix in (".h", ".cpp")]
    for path in sorted(files):
        if engine in path.parents:
            layer = layer_of_file(path, engine)
            allowed = ALL_ENGINE if layer == "facade" else BELOW.get(layer, set())
        else:
            layer, allowed = "app", ALL_ENGINE
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = layer_of_header(match.group(1))
            if target is None or target == layer or target in allowed:
                continue
            problems.append(f"{path.relative_to(root)}:{number}: {layer} includes {target} "
                            f"({match.group(1)})")
    for problem in problems:
        print(problem)
    if problems:
        print(f"check-layers: {len(problems)} include(s) against the layer order", file=sys.stderr)
        return 1
    print("check-layers: every include runs down the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
