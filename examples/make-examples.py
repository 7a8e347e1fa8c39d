#!/usr/bin/env python3
"""Writes the example documents of this folder: small PDFs with a known verdict per page."""
import os


def build(pages, path):
    """pages: list of (mediabox, content) pairs. Writes a PDF with an exact cross-reference table."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None]
    kids = []
    for box, content in pages:
        number = len(objects) + 1
        kids.append(f"{number} 0 R")
        objects.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [{box}] /Contents {number + 1} 0 R >>")
        data = content.encode()
        objects.append(f"<< /Length {len(data)} >>\nstream\n{content}\nendstream")
    objects[1] = f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count {len(pages)} >>"
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for index, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += f"{index} 0 obj\n{body}\nendobj\n".encode()
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f\r\n".encode()
    for offset in offsets:
        out += f"{offset:010d} 00000 n\r\n".encode()
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    with open(path, "wb") as file:
        file.write(out)


here = os.path.dirname(os.path.abspath(__file__))
a4 = "0 0 595.3 841.9"
letter = "0 0 612 792"
grey_drawing = "0.5 g 72 72 200 100 re f 0 G 2 w 72 400 m 500 400 l S"
colour_drawing = "1 0 0 rg 72 72 200 100 re f"
build([(letter, grey_drawing)], os.path.join(here, "grey-drawing.pdf"))
build([(a4, colour_drawing)], os.path.join(here, "red-rectangle.pdf"))
build([(a4, grey_drawing), (a4, "0 0 1 rg 300 300 100 100 re f"), (a4, grey_drawing)],
      os.path.join(here, "three-pages.pdf"))
