#!/usr/bin/env python3
"""Writes the CFF tables the engine carries, one glyph name per line, from Debian's
python3-fonttools (fontTools.cffLib and fontTools.encodings) and, for the Expert encoding,
the encoding resource of libgs10-common:

  cff-standard-strings.txt         the 391 standard strings, SID 0 to 390 (CFF, Technical Note #5176)
  cff-standard-encoding.txt        Adobe StandardEncoding: 256 lines, code 0 to 255, ".notdef" when unused
  cff-expert-charset.txt           the predefined Expert charset, glyph 0 to 165
  cff-expert-subset-charset.txt    the predefined ExpertSubset charset, glyph 0 to 86
  cff-expert-encoding.txt          the Expert encoding: 256 lines, ".notdef" when unused

Run from this folder: /usr/bin/python3 make-cff-standard-strings.py
"""
import glob

from fontTools import cffLib
from fontTools.encodings.StandardEncoding import StandardEncoding


def write(name, lines):
    with open(name, "w", encoding="ascii", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


assert len(cffLib.cffStandardStrings) == 391
write("cff-standard-strings.txt", cffLib.cffStandardStrings)
assert len(StandardEncoding) == 256
write("cff-standard-encoding.txt", StandardEncoding)
write("cff-expert-charset.txt", cffLib.cffIExpertStrings)
write("cff-expert-subset-charset.txt", cffLib.cffExpertSubsetStrings)

# The Expert encoding is a PostScript array of 256 names: /ExpertEncoding [ /.notdef ... ]
(path,) = glob.glob("/usr/share/ghostscript/*/Resource/Encoding/ExpertEncoding")
with open(path, encoding="latin-1") as source:
    text = "".join(line.split("%")[0] + "\n" for line in source)
body = text[text.index("[") + 1:text.index("]")]
expert = [token[1:] for token in body.split()]
assert len(expert) == 256 and all(name for name in expert)
write("cff-expert-encoding.txt", expert)
