#!/usr/bin/python3
"""Writes glyphlist.txt, the Adobe Glyph List (name -> Unicode): one line "name;XXXX" per glyph name,
sorted by name; a name that stands for a sequence of characters lists each one ("name;05D3 05B2").
Source: fontTools.agl of Debian's python3-fonttools, which carries the list (glyphlist.txt version
2.0, 4281 names). Run: resources/make-glyphlist.py; it rewrites the file beside itself.
"""
import os

from fontTools.agl import LEGACY_AGL2UV

HERE = os.path.dirname(os.path.abspath(__file__))

with open(os.path.join(HERE, 'glyphlist.txt'), 'w') as out:
    out.write('# Adobe Glyph List 2.0: glyph name;Unicode value(s). Made by make-glyphlist.py.\n')
    for name in sorted(LEGACY_AGL2UV, key=lambda n: n.encode('ascii')):
        out.write('%s;%s\n' % (name, ' '.join('%04X' % v for v in LEGACY_AGL2UV[name])))
