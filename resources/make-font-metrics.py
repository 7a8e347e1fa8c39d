#!/usr/bin/python3
"""Writes the metrics of the standard fonts:

  standard-font-widths.txt   per glyph name of the Latin character set (latin-charset.txt, same
                             order), its width in the twelve Latin standard fonts: Courier,
                             Courier-Bold, Courier-BoldOblique, Courier-Oblique, Helvetica,
                             Helvetica-Bold, Helvetica-BoldOblique, Helvetica-Oblique, Times-Roman,
                             Times-Bold, Times-Italic, Times-BoldItalic
  standard-font-metrics.txt  per standard font (those twelve, then Symbol and ZapfDingbats): font
                             bounding box, ascent, descent

Widths and bounding boxes come from Adobe's Core 14 AFM files, which Debian's libpdfbox2-java carries;
the widths are checked against the metric-compatible URW fonts of fonts-urw-base35, which agree but
for Helvetica's "fraction" (Adobe 167, URW 278; Adobe's value is kept). Ascent and descent are the
engine's values for the fourteen fonts (listed below); the AFM files give the same for Courier,
Helvetica and Times-Roman. Run make-encodings.py first; this script rewrites the two files beside
itself.
"""
import os
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
PDFBOX_JAR = '/usr/share/java/pdfbox2.jar'
URW = '/usr/share/fonts/type1/urw-base35/'

# (standard font, URW counterpart, ascent, descent)
FONTS = [
    ('Courier', 'NimbusMonoPS-Regular', 629, -157),
    ('Courier-Bold', 'NimbusMonoPS-Bold', 629, -157),
    ('Courier-BoldOblique', 'NimbusMonoPS-BoldItalic', 629, -157),
    ('Courier-Oblique', 'NimbusMonoPS-Italic', 629, -157),
    ('Helvetica', 'NimbusSans-Regular', 718, -207),
    ('Helvetica-Bold', 'NimbusSans-Bold', 718, -207),
    ('Helvetica-BoldOblique', 'NimbusSans-BoldItalic', 718, -207),
    ('Helvetica-Oblique', 'NimbusSans-Italic', 718, -207),
    ('Times-Roman', 'NimbusRoman-Regular', 683, -217),
    ('Times-Bold', 'NimbusRoman-Bold', 676, -205),
    ('Times-Italic', 'NimbusRoman-Italic', 683, -205),
    ('Times-BoldItalic', 'NimbusRoman-BoldItalic', 699, -205),
    ('Symbol', 'StandardSymbolsPS', 699, -205),
    ('ZapfDingbats', 'D050000L', 699, -205),
]


def ParseAfm(text):
    header = {}
    widths = {}
    for line in text.splitlines():
        if line.startswith('C '):
            fields = {}
            for part in line.split(';'):
                words = part.split()
                if words:
                    fields[words[0]] = words[1:]
            widths[fields['N'][0]] = int(fields['WX'][0])
        else:
            words = line.split(None, 1)
            if len(words) == 2:
                header.setdefault(words[0], words[1])
    return header, widths


def main():
    jar = zipfile.ZipFile(PDFBOX_JAR)
    latin = [line.split()[0] for line in open(os.path.join(HERE, 'latin-charset.txt'))
             if not line.startswith('#')]
    columns = []
    with open(os.path.join(HERE, 'standard-font-metrics.txt'), 'w') as out:
        out.write('# Standard fonts: name, font bounding box (llx lly urx ury), ascent, descent. '
                  'Made by\n# make-font-metrics.py.\n')
        for index, (name, urwName, ascent, descent) in enumerate(FONTS):
            header, widths = ParseAfm(
                jar.read('org/apache/pdfbox/resources/afm/%s.afm' % name).decode('latin-1'))
            box = [int(v) for v in header['FontBBox'].split()]
            out.write('%s %s %d %d\n' % (name, ' '.join(str(v) for v in box), ascent, descent))
            if index >= 12:
                continue
            _, urwWidths = ParseAfm(open(URW + urwName + '.afm', encoding='latin-1').read())
            for glyph in latin:
                if glyph not in widths:
                    sys.exit('%s has no width for %s' % (name, glyph))
                if widths[glyph] != urwWidths.get(glyph) and glyph != 'fraction':
                    sys.exit('%s: %s is %d wide, %s in %s' %
                             (name, glyph, widths[glyph], urwWidths.get(glyph), urwName))
            columns.append(widths)
    with open(os.path.join(HERE, 'standard-font-widths.txt'), 'w') as out:
        out.write('# Widths of the Latin character set in the twelve Latin standard fonts (Courier, '
                  'Courier-Bold,\n# Courier-BoldOblique, Courier-Oblique, Helvetica, Helvetica-Bold, '
                  'Helvetica-BoldOblique,\n# Helvetica-Oblique, Times-Roman, Times-Bold, '
                  'Times-Italic, Times-BoldItalic). Made by\n# make-font-metrics.py.\n')
        for glyph in latin:
            out.write('%s %s\n' % (glyph, ' '.join(str(c[glyph]) for c in columns)))


main()
