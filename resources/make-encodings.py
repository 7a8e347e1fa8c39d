#!/usr/bin/python3
"""Writes the encoding tables of the simple fonts:

  latin-charset.txt       the 229 names of the standard Latin character set (ISO 32000-1 Annex D.2)
                          with their codes in StandardEncoding, MacRomanEncoding, WinAnsiEncoding and
                          PDFDocEncoding (-1: not encoded) and their Unicode value
  macexpert-encoding.txt  MacExpertEncoding (Annex D.4): code and glyph name
  symbol-charset.txt      the Symbol font's glyphs (Annex D.5): name, code, width
  dingbats-charset.txt    the ZapfDingbats font's glyphs (Annex D.6): name, code, width

Sources (Debian 12 packages): the encoding vectors of libgs10-common (Resource/Init/gs_*_e.ps),
StandardEncoding and the Adobe Glyph List of python3-fonttools, the Symbol and ZapfDingbats AFM files
that libpdfbox2-java carries (Adobe's Core 14 metrics). Run: resources/make-encodings.py (from any
folder); it rewrites the four files beside itself.
"""
import codecs
import glob
import os
import re
import sys
import zipfile

from fontTools.agl import AGL2UV, LEGACY_AGL2UV
from fontTools.encodings.StandardEncoding import StandardEncoding

HERE = os.path.dirname(os.path.abspath(__file__))
GS_INIT = sorted(glob.glob('/usr/share/ghostscript/*/Resource/Init'))[-1]
PDFBOX_JAR = '/usr/share/java/pdfbox2.jar'


def ReadVector(fileName, known):
    """The 256 names of the encoding vector in a Ghostscript encoding file. The files write a vector
    as names and slices of vectors defined earlier ("ISOLatin1Encoding 0 39 getinterval aload pop")."""
    text = open(os.path.join(GS_INIT, fileName), encoding='latin-1').read()
    text = re.sub(r'%[^\n]*', '', text)
    match = re.search(r'/(\w+Encoding)\s(.*?)256\s+(?:packedarray|vmstatus)', text, re.S)
    tokens = match.group(2).split()
    names = []
    i = 0
    while i < len(tokens):
        token = tokens[i]
        if token.startswith('/'):
            names.append(token[1:])
            i += 1
        elif token in ('[', ']', 'mark'):
            i += 1
        elif token in known:
            start, count = int(tokens[i + 1]), int(tokens[i + 2])
            if tokens[i + 3:i + 6] != ['getinterval', 'aload', 'pop']:
                sys.exit('unexpected form in %s: %s' % (fileName, tokens[i:i + 6]))
            names += known[token][start:start + count]
            i += 6
        else:
            sys.exit('unexpected token in %s: %s' % (fileName, token))
    if len(names) != 256:
        sys.exit('%s holds %d codes' % (fileName, len(names)))
    return names


def ReadAfm(fontName):
    """(code, width, name) of every glyph of an Adobe Core 14 AFM file."""
    text = zipfile.ZipFile(PDFBOX_JAR).read(
        'org/apache/pdfbox/resources/afm/%s.afm' % fontName).decode('latin-1')
    glyphs = []
    for line in text.splitlines():
        if line.startswith('C '):
            fields = {}
            for part in line.split(';'):
                words = part.split()
                if words:
                    fields[words[0]] = words[1:]
            glyphs.append((int(fields['C'][0]), int(fields['WX'][0]), fields['N'][0]))
    return glyphs


def Unicode(name):
    # The Adobe Glyph List For New Fonts where it names the character, else the full list.
    if name in AGL2UV:
        return AGL2UV[name]
    return LEGACY_AGL2UV[name][0]


def Codes(vector):
    codes = {}
    for code, name in enumerate(vector):
        if name != '.notdef':
            codes.setdefault(name, []).append(code)
    return codes


def main():
    standard = ReadVector('gs_std_e.ps', {})
    if standard != list(StandardEncoding):
        sys.exit('the StandardEncoding of Ghostscript and fontTools differ')
    latin1 = ReadVector('gs_il1_e.ps', {'StandardEncoding': standard})
    known = {'StandardEncoding': standard, 'ISOLatin1Encoding': latin1}
    macRoman = ReadVector('gs_mro_e.ps', known)
    winAnsi = ReadVector('gs_wan_e.ps', known)
    pdfDoc = ReadVector('gs_pdf_e.ps', known)
    macExpert = ReadVector('gs_mex_e.ps', known)

    columns = [Codes(standard), Codes(macRoman), Codes(winAnsi), Codes(pdfDoc)]
    names = sorted(set().union(*columns), key=lambda n: n.encode('ascii'))
    if len(names) != 229:
        sys.exit('the Latin character set has %d names' % len(names))
    rows = []
    for name in names:
        row = [name]
        for column, codes in enumerate(columns):
            found = codes.get(name, [])
            if len(found) > 1:
                # WinAnsiEncoding fills its unused codes with bullet and repeats space (160) and
                # hyphen (173); MacRomanEncoding repeats space (202). The set keeps the code that
                # Windows code page 1252 (or the first position) gives the character.
                if column == 2:
                    found = [codecs.encode(chr(Unicode(name)), 'cp1252')[0]]
                found = found[:1]
            row.append(found[0] if found else -1)
        row.append('%04X' % Unicode(name))
        rows.append(row)

    with open(os.path.join(HERE, 'latin-charset.txt'), 'w') as out:
        out.write('# Standard Latin character set: glyph name, code in StandardEncoding, '
                  'MacRomanEncoding,\n# WinAnsiEncoding, PDFDocEncoding (-1: not encoded), Unicode '
                  '(hex). Made by make-encodings.py.\n')
        for row in rows:
            out.write(' '.join(str(v) for v in row) + '\n')

    with open(os.path.join(HERE, 'macexpert-encoding.txt'), 'w') as out:
        out.write('# MacExpertEncoding: code, glyph name. Made by make-encodings.py.\n')
        for code, name in enumerate(macExpert):
            if name != '.notdef':
                out.write('%d %s\n' % (code, name))

    symbolVector = ReadVector('gs_sym_e.ps', known)
    for fontName, vector, fileName in (('Symbol', symbolVector, 'symbol-charset.txt'),
                                       ('ZapfDingbats', None, 'dingbats-charset.txt')):
        glyphs = [g for g in ReadAfm(fontName) if g[0] >= 0]
        if vector is not None:
            # The AFM's codes are the font's built-in encoding, the same as Ghostscript's vector.
            for code, width, name in glyphs:
                if vector[code] != name:
                    sys.exit('%s: code %d is %s in the AFM, %s in the vector' %
                             (fontName, code, name, vector[code]))
        glyphs.sort(key=lambda g: g[2].encode('ascii'))
        with open(os.path.join(HERE, fileName), 'w') as out:
            out.write('# %s: glyph name, code, width. Made by make-encodings.py.\n' % fontName)
            for code, width, name in glyphs:
                out.write('%s %d %d\n' % (name, code, width))


main()
