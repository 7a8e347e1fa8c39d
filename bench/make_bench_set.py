#!/usr/bin/env python3
"""Writes the benchmark documents into a folder: vector-heavy pages, a two-column paper set in
the standard Times and Helvetica fonts, JPEG and fax scans, a many-page document and one with a
large object count. Deterministic (fixed seeds).

    bench/make_bench_set.py OUTPUT-FOLDER

Needs cjpeg (libjpeg-turbo-progs), gs (ghostscript) and tiff2pdf (libtiff-tools) for the scanned
documents; the bench command installs them when missing.
"""
import os
import random
import subprocess
import sys
import tempfile
import zlib


def write_pdf(path, pages, extra_objects=()):
    """pages: list of (content bytes, resources text, mediabox text). extra_objects: bodies that
    resources may reference, numbered from 3 + 2 * len(pages) in order."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None]
    first_extra = 3 + 2 * len(pages)
    kids = []
    for index, (content, resources, box) in enumerate(pages):
        page_number = 3 + 2 * index
        kids.append(b"%d 0 R" % page_number)
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [%s] /Resources %s /Contents %d 0 R >>"
                       % (box.encode(), resources.encode(), page_number + 1))
        packed = zlib.compress(content, 6)
        objects.append(b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(packed) + packed
                       + b"\nendstream")
    objects[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % len(pages)
    assert len(objects) == first_extra - 1
    objects.extend(extra_objects)
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f\r\n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n\r\n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as file:
        file.write(out)


def vector_page(rng, colour):
    """A page of a few thousand filled and stroked paths, in colour or in greys only."""
    ops = []
    for _ in range(2500):
        if colour:
            ops.append("%.3f %.3f %.3f rg" % (rng.random(), rng.random(), rng.random()))
        else:
            ops.append("%.3f g" % rng.random())
        x, y = rng.uniform(0, 560), rng.uniform(0, 800)
        ops.append("%.2f %.2f m %.2f %.2f %.2f %.2f %.2f %.2f c %.2f %.2f l h f" % (
            x, y, x + rng.uniform(-60, 60), y + rng.uniform(-60, 60), x + rng.uniform(-60, 60),
            y + rng.uniform(-60, 60), x + rng.uniform(-40, 40), y + rng.uniform(-40, 40),
            x + rng.uniform(-30, 30), y + rng.uniform(-30, 30)))
        ops.append("%.2f w %.2f %.2f m %.2f %.2f l S" % (
            rng.uniform(0.1, 3), rng.uniform(0, 595), rng.uniform(0, 842), rng.uniform(0, 595),
            rng.uniform(0, 842)))
    return ("\n".join(ops)).encode()


def photo_ppm(width, height, seed):
    """A smooth colour picture (gradients and rings) as PPM bytes."""
    rng = random.Random(seed)
    cx, cy = rng.uniform(0, width), rng.uniform(0, height)
    rows = bytearray()
    for y in range(height):
        for x in range(width):
            d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
            rows += bytes(((x * 255 // width), (y * 255 // height), int(128 + 127 * ((d / 17) % 2 - 1))))
    return b"P6\n%d %d\n255\n" % (width, height) + bytes(rows)


def jpeg_documents(folder, work):
    pages = []
    images = []
    for index in range(6):
        ppm = os.path.join(work, "photo%d.ppm" % index)
        with open(ppm, "wb") as file:
            file.write(photo_ppm(1200, 900, index))
        jpeg = subprocess.run(["cjpeg", "-quality", "85", ppm], check=True,
                              capture_output=True).stdout
        images.append(jpeg)
    extra = []
    first_extra = 3 + 2 * len(images)
    for index, jpeg in enumerate(images):
        extra.append(b"<< /Type /XObject /Subtype /Image /Width 1200 /Height 900 /ColorSpace "
                     b"/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length %d >>\nstream\n"
                     % len(jpeg) + jpeg + b"\nendstream")
        pages.append((b"q 500 0 0 375 47 200 cm /Im0 Do Q",
                      "<< /XObject << /Im0 %d 0 R >> >>" % (first_extra + index), "0 0 595 842"))
    write_pdf(os.path.join(folder, "jpeg-photos.pdf"), pages, extra)


WORDS = ("the of and to in is that for it as with was on be by this are from at which an not "
         "or have but all were when there can more one has been their if would its so about "
         "renderer colour page raster glyph outline sample verdict document stream object "
         "measure window column figure section result method value").split()


def text_page(rng, number):
    """A page of a two-column paper: a Helvetica-Bold heading in blue, then two columns of 9 pt
    Times-Roman justified by word spacing in TJ arrays, as typesetting programs write them."""
    ops = ["BT 0 0 0.6 rg /F2 14 Tf 1 0 0 1 72 770 Tm (%d Measuring the renderer) Tj ET" % number]
    ops.append("BT 0 g /F1 9 Tf 10.5 TL")
    for column, left in enumerate((72, 312)):
        ops.append("1 0 0 1 %d 740 Tm" % left)
        for _ in range(66):
            words = [rng.choice(WORDS) for _ in range(rng.randint(7, 10))]
            pieces = []
            for word in words:
                pieces.append("(%s )" % word)
                if rng.random() < 0.3:
                    pieces.append("%d" % rng.randint(-40, 40))
            ops.append("[%s] TJ T*" % " ".join(pieces))
    ops.append("ET")
    return ("\n".join(ops)).encode()


def fax_document(folder, work, source):
    tiff = os.path.join(work, "fax.tif")
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=tiffg4", "-r200",
                    "-o", tiff, source], check=True)
    subprocess.run(["tiff2pdf", "-o", os.path.join(folder, "fax-scans.pdf"), tiff], check=True)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(7)
    vector_pages = [(vector_page(rng, index % 2 == 0), "<< >>", "0 0 595 842") for index in range(8)]
    vector_path = os.path.join(folder, "vector-drawings.pdf")
    write_pdf(vector_path, vector_pages)

    fonts = ("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman "
             "/Encoding /WinAnsiEncoding >> /F2 << /Type /Font /Subtype /Type1 "
             "/BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >> >> >>")
    write_pdf(os.path.join(folder, "text-paper.pdf"),
              [(text_page(rng, index + 1), fonts, "0 0 595 842") for index in range(8)])

    many = []
    for index in range(300):
        content = "0.8 g 50 50 495 742 re f 0 G 1 w 72 %d m 520 %d l S" % (100 + index, 100 + index)
        if index % 50 == 7:
            content += " 1 0 0 rg 300 300 20 20 re f"
        many.append((content.encode(), "<< >>", "0 0 595 842"))
    write_pdf(os.path.join(folder, "many-pages.pdf"), many)

    # One page drawing 20000 small form XObjects: a large object count to load and resolve.
    forms = []
    names = []
    first_extra = 3 + 2
    for index in range(20000):
        body = ("%.2f g 0 0 4 4 re f" % ((index % 97) / 97)).encode()
        forms.append(b"<< /Type /XObject /Subtype /Form /BBox [0 0 4 4] /Length %d >>\nstream\n"
                     % len(body) + body + b"\nendstream")
        names.append("/F%d %d 0 R" % (index, first_extra + index))
    content = "\n".join("q 1 0 0 1 %d %d cm /F%d Do Q" % (20 + (i % 140) * 4, 20 + (i // 140) * 5, i)
                        for i in range(20000))
    write_pdf(os.path.join(folder, "many-objects.pdf"),
              [(content.encode(), "<< /XObject << %s >> >>" % " ".join(names), "0 0 595 842")],
              forms)

    with tempfile.TemporaryDirectory() as work:
        jpeg_documents(folder, work)
        fax_document(folder, work, vector_path)


if __name__ == "__main__":
    main()
