#!/usr/bin/env python3
"""Writes the shading bench documents into a folder: bench/make_shading_pdfs.py FOLDER

coons-page.pdf      one US Letter page covered by a 48 x 64 Coons patch mesh ("sh"), each patch
                    with curved sides and four corner colours
gradients-page.pdf  one US Letter page of 1000 small gradients, axial and radial in turn, each
                    painted by "sh" inside its own clip rectangle
"""
import math
import os
import struct
import sys
import zlib


def document(content, resources, objects):
    """One page; `objects` are numbered from 5 and may be referred to by `resources`."""
    bodies = ["<< /Type /Catalog /Pages 2 0 R >>",
              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << {resources} >> "
              "/Contents 4 0 R >>",
              stream("/Filter /FlateDecode", zlib.compress(content.encode()))]
    bodies += objects
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(bodies, start=1):
        offsets.append(len(out))
        body = body if isinstance(body, bytes) else body.encode("latin-1")
        out += f"{number} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(bodies) + 1}\n0000000000 65535 f\r\n".encode()
    for offset in offsets:
        out += f"{offset:010d} 00000 n\r\n".encode()
    out += f"trailer\n<< /Size {len(bodies) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    return bytes(out)


def stream(entries, data):
    return b"<< %s /Length %d >>\nstream\n" % (entries.encode(), len(data)) + data + b"\nendstream"


def coons_page():
    columns, rows = 48, 64
    width, height = 612 / columns, 792 / rows

    def point(i, j):
        # A wavy lattice: the patch sides are curves.
        x = i * width + 3 * math.sin(j * 0.7)
        y = j * height + 3 * math.cos(i * 0.5)
        return (x, y)

    def colour(i, j):
        return (0.5 + 0.5 * math.sin(i * 0.3), 0.5 + 0.5 * math.cos(j * 0.2),
                0.5 + 0.5 * math.sin((i + j) * 0.15))

    data = bytearray()
    for j in range(rows):
        for i in range(columns):
            corners = [point(i, j), point(i, j + 1), point(i + 1, j + 1), point(i + 1, j)]
            boundary = []
            for k in range(4):
                a, b = corners[k], corners[(k + 1) % 4]
                boundary.append(a)
                # Control points bent off the straight side.
                bend = 2.0 if k % 2 == 0 else -2.0
                boundary.append((a[0] + (b[0] - a[0]) / 3 + bend, a[1] + (b[1] - a[1]) / 3))
                boundary.append((a[0] + 2 * (b[0] - a[0]) / 3 + bend, a[1] + 2 * (b[1] - a[1]) / 3))
            data.append(0)
            for x, y in boundary:
                data += struct.pack(">HH", round((x + 20) / 660 * 65535), round((y + 20) / 820 * 65535))
            for c in [colour(i, j), colour(i, j + 1), colour(i + 1, j + 1), colour(i + 1, j)]:
                data += bytes(round(v * 255) for v in c)
    shading = stream("/ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 "
                     "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [-20 640 -20 800 0 1 0 1 0 1] "
                     "/Filter /FlateDecode", zlib.compress(bytes(data)))
    return document("/Sh0 sh", "/Shading << /Sh0 5 0 R >>", [shading])


def gradients_page():
    content = []
    shadings = []
    objects = []
    for n in range(1000):
        column, row = n % 25, n // 25
        x, y = 6 + column * 24, 6 + row * 19.5
        name = f"Sh{n}"
        c0 = f"{(n % 7) / 6:.3f} {(n % 5) / 4:.3f} {(n % 3) / 2:.3f}"
        c1 = f"{1 - (n % 7) / 6:.3f} {(n % 11) / 10:.3f} {1 - (n % 3) / 2:.3f}"
        function = f"<< /FunctionType 2 /Domain [0 1] /C0 [{c0}] /C1 [{c1}] /N 1 >>"
        if n % 2 == 0:
            objects.append(f"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [{x} {y} {x + 20} "
                           f"{y + 16}] /Extend [true true] /Function {function} >>")
        else:
            objects.append(f"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [{x + 6} {y + 6} 0 "
                           f"{x + 10} {y + 8} 12] /Extend [false true] /Function {function} >>")
        shadings.append(f"/{name} {5 + n} 0 R")
        content.append(f"q {x} {y} 20 16 re W n /{name} sh Q")
    return document("\n".join(content), "/Shading << " + " ".join(shadings) + " >>", objects)


def main():
    if len(sys.argv) != 2 or sys.argv[1].startswith("-"):
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, build in [("coons-page.pdf", coons_page), ("gradients-page.pdf", gradients_page)]:
        with open(os.path.join(folder, name), "wb") as file:
            file.write(build())


if __name__ == "__main__":
    main()
