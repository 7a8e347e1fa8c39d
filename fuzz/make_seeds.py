#!/usr/bin/env python3
"""Writes the committed seed folders of the fuzz targets (fuzz/NAME_seed/).

Filter seeds start with the four control bytes the filter target reads for Flate and LZW:
predictor index, colours index, bits index (top bit: EarlyChange 1) and columns. LZW data comes
from Ghostscript's LZWEncode filter (gs must be installed to regenerate). Render seeds are small
one-page documents, each exercising one family of content operators; the document target reads
them too. CCITT seeds are the codec test fixtures behind the five control bytes of that target. Run from anywhere: python3 fuzz/make_seeds.py
"""
import base64
import os
import shutil
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_seeds(target, seeds):
    folder = os.path.join(HERE, f"{target}_seed")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as file:
            file.write(data if isinstance(data, bytes) else data.encode("latin-1"))


# Control bytes of the filter target: index 0 of each table is the plain value.
PREDICTOR = {1: 0, 2: 1, 10: 2, 11: 3, 12: 4, 13: 5, 14: 6, 15: 7}
COLORS = {1: 0, 2: 1, 3: 2, 4: 3}
BITS = {1: 0, 2: 1, 4: 2, 8: 3, 16: 4}


def control(predictor=1, colors=1, bits=8, columns=1, early=1):
    return bytes([PREDICTOR[predictor], COLORS[colors], BITS[bits] | (early << 7), columns])


def png_rows(rows, tags):
    """Rows of raw bytes with a PNG tag byte each (the filters are applied as PNG defines)."""
    out = bytearray()
    previous = bytes(len(rows[0]))
    for row, tag in zip(rows, tags):
        encoded = bytearray()
        for i, value in enumerate(row):
            left = row[i - 1] if i > 0 else 0
            up = previous[i]
            if tag == 0:
                encoded.append(value)
            elif tag == 1:
                encoded.append((value - left) & 0xFF)
            elif tag == 2:
                encoded.append((value - up) & 0xFF)
            elif tag == 3:
                encoded.append((value - (left + up) // 2) & 0xFF)
        out.append(tag)
        out += encoded
        previous = row
    return bytes(out)


TEXT = b"BT /F1 12 Tf 72 712 Td (Seed text for the filter road) Tj ET\n" * 8
ROWS = [bytes((x * 7 + y * 13) & 0xFF for x in range(12)) for y in range(6)]


def flate_seeds():
    tiff = bytearray()
    for row in ROWS:
        tiff.append(row[0])
        tiff += bytes((row[i] - row[i - 1]) & 0xFF for i in range(1, len(row)))
    return {
        "plain": control() + zlib.compress(TEXT),
        "png-up-sub-avg": control(12, 1, 8, 12) + zlib.compress(png_rows(ROWS, [0, 1, 2, 3, 2, 1])),
        "png-rgb": control(15, 3, 8, 4) + zlib.compress(png_rows(ROWS, [1, 2, 0, 3, 1, 2])),
        "tiff-gray": control(2, 1, 8, 12) + zlib.compress(bytes(tiff)),
        "tiff-16bit": control(2, 2, 16, 3) + zlib.compress(bytes(range(48))),
        "png-1bit": control(10, 1, 1, 40) + zlib.compress(png_rows([b"\x55\xaa\x0f\xf0\x81"] * 4, [0, 2, 1, 0])),
        "truncated": control() + zlib.compress(TEXT)[:40],
    }


def lzw_encode(data, early):
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "in.bin")
        target = os.path.join(folder, "out.bin")
        with open(source, "wb") as file:
            file.write(data)
        program = (f"/src ({source}) (r) file def /dst ({target}) (w) file def "
                   f"/flt dst << /EarlyChange {early} >> /LZWEncode filter def "
                   "/buf 4096 string def "
                   "{ src buf readstring exch flt exch writestring not { exit } if } loop "
                   "flt closefile dst closefile quit")
        subprocess.run(["gs", "-q", "-dNOSAFER", "-dNODISPLAY", "-c", program], check=True)
        with open(target, "rb") as file:
            return file.read()


def lzw_seeds():
    long_text = bytes((i * i + i // 7) & 0xFF for i in range(6000))
    return {
        "plain-early1": control(early=1) + lzw_encode(TEXT, 1),
        "plain-early0": control(early=0) + lzw_encode(TEXT, 0),
        "wide-codes": control(early=1) + lzw_encode(long_text, 1),
        "png-up": control(12, 1, 8, 12, 1) + lzw_encode(png_rows(ROWS, [2] * 6), 1),
    }


def runlength_encode(data):
    out = bytearray()
    i = 0
    while i < len(data):
        run = 1
        while i + run < len(data) and run < 128 and data[i + run] == data[i]:
            run += 1
        if run > 1:
            out += bytes([257 - run, data[i]])
            i += run
        else:
            literal = data[i:i + 128]
            out += bytes([len(literal) - 1]) + literal
            i += len(literal)
    return bytes(out + b"\x80")


PAGE_FONT = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>"


def pdf(pages, extra_objects=()):
    """pages: (page dictionary entries, content bytes); extra objects are numbered from 3 + 2 x
    pages in order and may be referred to by the pages' entries."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None]
    kids = []
    for entries, content in pages:
        number = len(objects) + 1
        kids.append(f"{number} 0 R")
        objects.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] {entries} "
                       f"/Contents {number + 1} 0 R >>")
        data = content if isinstance(content, bytes) else content.encode("latin-1")
        objects.append(b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")
    objects[1] = f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count {len(pages)} >>"
    objects.extend(extra_objects)
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for index, body in enumerate(objects, start=1):
        offsets.append(len(out))
        body = body if isinstance(body, bytes) else body.encode("latin-1")
        out += f"{index} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f\r\n".encode()
    for offset in offsets:
        out += f"{offset:010d} 00000 n\r\n".encode()
    out += (f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n"
            "%%EOF\n").encode()
    return bytes(out)


def stream(entries, data):
    data = data if isinstance(data, bytes) else data.encode("latin-1")
    return b"<< %s /Length %d >>\nstream\n" % (entries.encode(), len(data)) + data + b"\nendstream"


def render_seeds():
    image_rgb = bytes((x * 40) & 0xFF for x in range(4 * 4 * 3))
    return {
        "paths.pdf": pdf([("", "q 1 0 0 RG 0 1 0 rg 2 w 1 J 1 j [3 2] 0 d 10 10 100 80 re B Q "
                               "0.5 g 20 20 m 80 150 l 150 20 170 90 120 120 c h f* "
                               "0 0 0 1 k 0.2 0.4 0.6 0.1 K 30 30 m 60 60 v 90 30 y S "
                               "q 50 50 60 60 re W n 0 0 1 rg 0 0 200 200 re f Q "
                               "q 0.7 0 0 0.7 20 30 cm 0.3 G 5 M 0 0 m 100 100 l s Q")]),
        "text.pdf": pdf([(f"/Resources << {PAGE_FONT} >>",
                          "BT /F1 14 Tf 1 0 0 rg 10 150 Td 16 TL (Hello, world) Tj T* "
                          "[(Kern) -250 (ed)] TJ 2 Tc 1 Tw 90 Tz 3 Ts (spaced) ' "
                          "1 2 (quoted) \" 2 Tr 0.5 0.2 0.9 RG (stroked) Tj 7 Tr (clip) Tj ET "
                          "BT /F1 9 Tf 0.866 0.5 -0.5 0.866 40 40 Tm <48656c6c6f> Tj ET")]),
        "inline-image.pdf": pdf([("", b"q 80 0 0 80 10 10 cm BI /W 4 /H 4 /CS /RGB /BPC 8 ID\n" +
                                  image_rgb + b"\nEI Q q 40 0 0 40 100 100 cm "
                                  b"BI /W 8 /H 2 /CS /G /BPC 1 /F /AHx ID\nA55A0FF0>\nEI Q "
                                  b"q 30 0 0 30 150 20 cm BI /W 3 /H 3 /IM true /D [1 0] ID\n"
                                  b"\xa0\x40\xe0\nEI Q")]),
        "image-xobject.pdf": pdf(
            [("/Resources << /XObject << /Im1 5 0 R /Im2 6 0 R >> >>",
              "q 100 0 0 100 10 10 cm /Im1 Do Q q 50 0 0 50 120 120 cm /Im2 Do Q")],
            [stream("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB "
                    "/BitsPerComponent 8 /Filter /FlateDecode", zlib.compress(image_rgb)),
             stream("/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace "
                    "[/Indexed /DeviceRGB 1 <ff000000ff00>] /BitsPerComponent 1 "
                    "/Filter /ASCIIHexDecode /Decode [1 0]", "50A0C0F0>")]),
        "colour-spaces.pdf": pdf(
            [("/Resources << /ColorSpace << /Sep [/Separation /Spot /DeviceCMYK 5 0 R] "
              "/DN [/DeviceN [/Cyan /Orange] /DeviceCMYK 7 0 R] "
              "/Lab [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>] "
              "/ICC [/ICCBased 6 0 R] /Idx [/Indexed /DeviceGray 2 (\\000\\200\\377)] "
              "/Pat [/Pattern /DeviceRGB] >> >>",
              "/Sep cs 0.7 scn 10 10 40 40 re f /DN cs 0.2 0.9 scn 60 10 40 40 re f "
              "/Lab cs 50 20 -30 sc 110 10 40 40 re f /ICC CS 0.1 0.2 0.3 SC 4 w 10 70 m 190 70 l S "
              "/Idx cs 1 sc 10 100 40 40 re f /Sep CS 0.3 SCN 60 100 m 100 140 l S "
              "0.2 0.2 0.2 rg 150 100 40 40 re f")],
            [stream("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]",
                    "{ dup 0.5 mul exch 1 exch sub dup 0.25 gt { 0 } { 1 } ifelse }"),
             stream("/N 3 /Alternate /DeviceRGB", b"\0" * 128),
             stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]",
                    "{ 2 copy mul 3 1 roll }")]),
        "shading.pdf": pdf(
            [("/Resources << /Shading << /Sh1 5 0 R >> /Pattern << /P1 << /PatternType 2 "
              "/Shading 5 0 R >> >> >>",
              "q 10 10 180 80 re W n /Sh1 sh Q /Pattern cs /P1 scn 10 110 180 80 re f")],
            ["<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Extend [true true] "
             "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"]),
        "shading-meshes.pdf": pdf(
            [("/Resources << /Shading << /Sh1 5 0 R /Sh2 6 0 R /Sh3 7 0 R /Sh4 8 0 R /Sh5 9 0 R "
              ">> >>",
              "q 0.4 0 0 0.4 0 0 cm /Sh1 sh Q q 0.4 0 0 0.4 100 0 cm /Sh2 sh Q "
              "q 0.4 0 0 0.4 0 100 cm /Sh3 sh Q q 0.4 0 0 0.4 100 100 cm /Sh4 sh Q "
              "q 50 50 100 100 re W n 0.5 0 0 0.5 50 50 cm /Sh5 sh Q")],
            [stream("/ShadingType 4 " + MESH, mesh_bytes(GOURAUD)),
             stream("/ShadingType 5 /VerticesPerRow 2 " + MESH.replace("/BitsPerFlag 8 ", ""),
                    mesh_bytes(LATTICE)),
             stream("/ShadingType 6 " + MESH, mesh_bytes(COONS)),
             stream("/ShadingType 7 " + MESH, mesh_bytes(TENSOR)),
             "<< /ShadingType 1 /ColorSpace /DeviceRGB /Matrix [200 0 0 200 0 0] /Function "
             "10 0 R >>",
             stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]",
                    "{ 2 copy mul 3 1 roll }")]),
        "patterns.pdf": pdf(
            [(f"/Resources << {PAGE_FONT} /ColorSpace << /UP [/Pattern /DeviceRGB] >> "
              "/Pattern << /T1 5 0 R /T2 6 0 R /R1 7 0 R >> /XObject << /M1 8 0 R >> >>",
              "/Pattern cs /T1 scn 0 0 100 100 re f /UP cs 0 0.5 0 /T2 scn 100 0 100 100 re f "
              "/Pattern CS /R1 SCN 6 w 10 150 m 190 150 l S "
              "BT /F1 30 Tf /Pattern cs /R1 scn 10 110 Td (Pattern) Tj ET "
              "/Pattern cs /T1 scn q 60 0 0 60 130 130 cm /M1 Do Q")],
            [stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 12 12] /XStep 10 "
                    "/YStep 10 /Matrix [0.7 0.7 -0.7 0.7 0 0] /Resources << >>",
                    "1 0 0 rg 0 0 6 6 re f 0 0 1 rg 6 6 6 6 re f"),
             stream("/PatternType 1 /PaintType 2 /TilingType 2 /BBox [0 0 8 8] /XStep 8 "
                    "/YStep 8 /Resources << >>", "0 0 m 8 8 l 2 w S"),
             "<< /PatternType 2 /Shading << /ShadingType 3 /ColorSpace /DeviceRGB "
             "/Coords [100 100 0 100 100 100] /Extend [true true] /Function "
             + EXPONENTIAL + " >> >>",
             stream("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ImageMask true "
                    "/BitsPerComponent 1", bytes([0x0F, 0xF0] * 4))]),
        "form-gstate.pdf": pdf(
            [("/Resources << /XObject << /Fm1 5 0 R >> /ExtGState << /GS1 << /CA 0.5 /ca 0.5 "
              "/LW 3 /BM /Multiply >> >> >>",
              "/GS1 gs q 1 0 0 1 20 20 cm /Fm1 Do Q q 0.5 0 0 0.5 100 100 cm /Fm1 Do Q")],
            [stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [1 0 0 1 0 0] "
                    "/Resources << /XObject << /Fm1 5 0 R >> >>",
                    "0 0 1 rg 0 0 50 50 re f 0.5 g 25 25 50 50 re f")]),
        "annotation.pdf": pdf(
            [("/Annots [5 0 R 6 0 R]", "0.9 g 0 0 200 200 re f")],
            ["<< /Type /Annot /Subtype /Square /Rect [20 20 120 120] /C [1 0 0] "
             "/AP << /N 7 0 R >> >>",
             "<< /Type /Annot /Subtype /Text /Rect [150 150 170 170] /F 2 >>",
             stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]",
                    "1 0 0 RG 4 w 2 2 96 96 re S")]),
        "type3-font.pdf": pdf(
            [("/Resources << /Font << /T3 5 0 R >> >>",
              "BT /T3 20 Tf 20 100 Td 0 1 0 rg (abab) Tj ET")],
            ["<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
             "/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 6 0 R /b 7 0 R >> "
             "/Encoding << /Type /Encoding /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 "
             "/Widths [1000 1000] /Resources << >> >>",
             stream("", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f"),
             stream("", "1000 0 d0 0 0 1 rg 0 0 m 1000 0 l 500 1000 l f")]),
        "pages-rotated.pdf": pdf([("/Rotate 90 /CropBox [10 10 150 190]",
                                   "1 0 0 rg 0 0 100 50 re f"),
                                  ("/Rotate 270 /UserUnit 2", "0 0 1 rg 50 50 100 100 re f"),
                                  ("/Rotate 45", "BI /W 1 /H 1 /CS /G /BPC 8 ID\n\x80\nEI")]),
    }


def mesh_bytes(values):
    return bytes(v & 0xFF for v in values)


# A Coons patch over 0..255 (flag, 12 points) and a second one sharing its third edge (flag 2).
COONS = [0, 0, 0, 0, 85, 0, 170, 0, 255, 85, 255, 170, 255, 255, 255, 255, 170, 255, 85, 255, 0,
         170, 0, 85, 0] + [255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 128, 128] + \
        [2] + [200, 255, 210, 200, 220, 150, 230, 100, 240, 50, 250, 0, 200, 0, 150, 0] + \
        [9, 9, 9, 99, 99, 99]
TENSOR = COONS[:25] + [85, 85, 85, 170, 170, 170, 170, 85] + COONS[25:37]
GOURAUD = [0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255,
           1, 255, 255, 128, 128, 128, 2, 128, 0, 0, 0, 0]
LATTICE = [0, 0, 255, 0, 0, 128, 0, 0, 255, 0, 0, 255, 0, 255, 0, 0, 255, 0,
           255, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 128, 255, 9, 9, 9, 255, 255, 255, 99, 99]
MESH = ("/ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
        "/Decode [0 255 0 255 0 1 0 1 0 1]")
EXPONENTIAL = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>"


def shading_seeds():
    """Objects in the shading target's syntax: the first is the shading (or pattern)."""
    calculator = stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]",
                        "{ 2 copy mul 3 1 roll }")
    return {
        "function-based": b"<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] "
                          b"/Matrix [64 0 0 64 0 0] /Function 2 0 R >> " + calculator,
        "axial": f"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 64 32] "
                 f"/Extend [true false] /Function {EXPONENTIAL} >>",
        "axial-functions": "<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 64 0] "
                           "/Domain [0 2] /Function [" + " ".join(
                               "<< /FunctionType 2 /Domain [0 2] /C0 [0] /C1 [1] /N 2 >>"
                               for _ in range(4)) + "] /BBox [10 10 50 50] >>",
        "radial": f"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [32 32 0 32 32 30] "
                  f"/Extend [false true] /Function {EXPONENTIAL} >>",
        "radial-cone": "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [10 10 5 50 50 20] "
                       "/Extend [true true] /Function << /FunctionType 2 /Domain [0 1] "
                       "/C0 [0] /C1 [1] /N 1 >> >>",
        "free-form": stream("/ShadingType 4 " + MESH, mesh_bytes(GOURAUD)),
        "free-form-function": stream(
            "/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 16 "
            "/BitsPerFlag 8 /Decode [0 64 0 64 0 1] /Function " + EXPONENTIAL,
            mesh_bytes([0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 0, 255, 255, 0, 0, 0,
                        0, 255, 255, 0, 0, 255, 255])),
        "lattice": stream("/ShadingType 5 /VerticesPerRow 2 " + MESH.replace(
            "/BitsPerFlag 8 ", ""), mesh_bytes(LATTICE)),
        "coons": stream("/ShadingType 6 " + MESH, mesh_bytes(COONS)),
        "tensor": stream("/ShadingType 7 " + MESH, mesh_bytes(TENSOR)),
        "indexed-coons": stream(
            "/ShadingType 6 /ColorSpace [/Indexed /DeviceRGB 1 <ff0000 00ff00>] "
            "/BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 255 0 255 0 1]",
            mesh_bytes(COONS[:25] + [0, 1, 1, 0])),
        "pattern": f"<< /PatternType 2 /Matrix [0.5 0 0 0.5 8 8] /Shading << /ShadingType 2 "
                   f"/ColorSpace /DeviceRGB /Coords [0 0 64 0] /Function {EXPONENTIAL} >> >>",
    }


def function_seeds():
    samples = bytes((i * 37) & 0xFF for i in range(12))
    return {
        "type2": "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0.5 0] /N 2.2 >>",
        "type2-range": "<< /FunctionType 2 /Domain [-1 1] /Range [0 1] /C0 [0.5] /N 0.5 >>",
        "type0": b"<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [4] "
                 b"/BitsPerSample 8 /Length 12 >>\nstream\n" + samples + b"\nendstream",
        "type0-2d": b"<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 3] "
                    b"/BitsPerSample 16 /Encode [0 1 0 2] /Decode [0 1] >>\nstream\n" +
                    samples + b"\nendstream",
        "type0-hex": "<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1] /Size [8] "
                     "/BitsPerSample 4 /Filter /ASCIIHexDecode >>\nstream\n"
                     "0123456789abcdef>\nendstream",
        "type3": "<< /FunctionType 3 /Domain [0 1] /Functions [2 0 R 3 0 R] /Bounds [0.5] "
                 "/Encode [0 1 1 0] >>\n<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>\n"
                 "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>\nstream\n"
                 "{ 1 exch sub }\nendstream",
        "type3-cycle": "<< /FunctionType 3 /Domain [0 1] /Functions [1 0 R 1 0 R] "
                       "/Bounds [0.3] /Encode [0 1 0 1] >>",
        "type4-arith": "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] >>\n"
                       "stream\n{ 2 copy add 3 1 roll sub abs exch 2 div dup mul "
                       "exch 0.5 mul sqrt 3 index neg ceiling floor round truncate pop }\n"
                       "endstream",
        "type4-logic": "<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1] >>\nstream\n"
                       "{ dup 0.5 gt { 1 } { 0 } ifelse exch dup 0.2 lt { pop 0.2 } if "
                       "3 cvi 5 idiv 7 3 mod 1 2 bitshift and 1 or 2 xor not true false eq "
                       "{ 1 } if 1 1 ne 2 3 ge 4 5 le and or pop cvr exch }\nendstream",
        "type4-trans": "<< /FunctionType 4 /Domain [0 360] /Range [-1 1 -1 1 0 10] >>\n"
                       "stream\n{ dup sin exch dup cos exch 1 add dup ln exch log add "
                       "2 exp 1 1 atan pop 0 index exch pop }\nendstream",
    }


def parser_seeds():
    return {
        "dictionary": "<< /Type /Page /Kids [1 0 R 2 0 R] /Count 2 /Empty << >> /N null "
                      "/B true /F false /R 3.25 /I -17 /S (text) /H <48 65 6c> >>",
        "strings": "(a\\(b\\)c\\n\\r\\t\\b\\f\\\\\\101\\7\\\nd (nested) e) <414243> <4> "
                   "(line\r\nend) <>",
        "names": "/A#20B /#41#42 /Name/Next /a.b-c_d /#ff /",
        "numbers": "+.5 -.0 1.2.3 --5 4. 00012 1e5 123456789012345678901234567890 -0.00001",
        "nesting": "[[[[[[<< /A [<< /B [1 2 3] >>] >>]]]]]] % comment\n[1 0 R 2 R 0 R]",
        "object-stream": "1 2 3 4 << /Length 5 >> [/a /b] (x) 5 0 R true",
    }


# The CCITT fixtures of the codec tests with their parameters: (file, coding, switches, columns,
# rows). Coding 0 is Group 3 one-dimensional, 1 Group 3 two-dimensional, 2 Group 4; switch 8 is
# byte alignment.
CCITT_FIXTURES = [
    ("ccitt_g4.fax", 2, 0, 2640, 164),
    ("ccitt_g4_align.fax", 2, 8, 2640, 164),
    ("ccitt_g3_1d.fax", 0, 0, 2640, 164),
    ("ccitt_g3_1d_eol.fax", 0, 0, 2640, 164),
    ("ccitt_g3_1d_align_eol.fax", 0, 8, 2640, 164),
    ("ccitt_g3_2d.fax", 1, 0, 2640, 164),
    ("ccitt_g3_2d_align.fax", 1, 8, 2640, 164),
    ("ccitt_checker_g3_2d.fax", 1, 0, 64, 4),
    ("ccitt_checker_g4.fax", 2, 0, 64, 4),
]


def ccitt_seeds():
    seeds = {}
    folder = os.path.join(HERE, "..", "tests", "fixtures", "codecs")
    for name, coding, switches, columns, rows in CCITT_FIXTURES:
        with open(os.path.join(folder, name), "rb") as file:
            data = file.read()
        control = bytes([coding | switches]) + columns.to_bytes(2, "little") + rows.to_bytes(2, "little")
        seeds[name.removesuffix(".fax")] = control + data
    return seeds


def main():
    write_seeds("flate", flate_seeds())
    write_seeds("lzw", lzw_seeds())
    write_seeds("ascii85", {
        "text": b"<~" + base64.a85encode(TEXT, wrapcol=72) + b"~>",
        "zeros": b"z z !!!!! 9jqo^~>",
        "no-start": base64.a85encode(b"Man is distinguished") + b"~>",
    })
    write_seeds("asciihex", {"text": TEXT.hex().encode() + b">",
                             "spaced-odd": b"48 65 6C 6c\n6F 2>"})
    write_seeds("runlength", {"text": runlength_encode(TEXT + bytes(300) + TEXT[:50])})
    write_seeds("ccitt", ccitt_seeds())
    write_seeds("function", function_seeds())
    write_seeds("shading", shading_seeds())
    write_seeds("parser", parser_seeds())
    write_seeds("render", render_seeds())


if __name__ == "__main__":
    main()
