# The fuzz targets, one line each:
#   tinctor_fuzz_target(NAME SOURCE [DEFINITIONS D=V...] [SEEDS PATTERN...])
# NAME_fuzzer is the libFuzzer program (fuzz.cmake, clang), fuzz_replay_NAME replays the files of
# fuzz/crashers/NAME/ under ctest (crashers.cmake, any compiler). Seeds: the files of
# fuzz/NAME_seed/ and the files matching each SEEDS pattern (from the source root; the pattern's
# folder is searched recursively).
tinctor_fuzz_target(parser parser_fuzzer.cpp SEEDS tests/fixtures/*.pdf)
tinctor_fuzz_target(document document_fuzzer.cpp
                    SEEDS tests/fixtures/*.pdf examples/*.pdf fuzz/render_seed/*.pdf)
tinctor_fuzz_target(render render_fuzzer.cpp SEEDS tests/fixtures/*.pdf examples/*.pdf)
tinctor_fuzz_target(function function_fuzzer.cpp)
tinctor_fuzz_target(shading shading_fuzzer.cpp)
tinctor_fuzz_target(flate filter_fuzzer.cpp DEFINITIONS TINCTOR_FUZZ_FILTER=FlateDecode)
tinctor_fuzz_target(lzw filter_fuzzer.cpp DEFINITIONS TINCTOR_FUZZ_FILTER=LZWDecode)
tinctor_fuzz_target(ascii85 filter_fuzzer.cpp DEFINITIONS TINCTOR_FUZZ_FILTER=ASCII85Decode)
tinctor_fuzz_target(asciihex filter_fuzzer.cpp DEFINITIONS TINCTOR_FUZZ_FILTER=ASCIIHexDecode)
tinctor_fuzz_target(runlength filter_fuzzer.cpp DEFINITIONS TINCTOR_FUZZ_FILTER=RunLengthDecode)
tinctor_fuzz_target(ccitt ccitt_fuzzer.cpp)
tinctor_fuzz_target(jpeg jpeg_fuzzer.cpp SEEDS tests/fixtures/*.jpg)
tinctor_fuzz_target(jpx jpx_fuzzer.cpp SEEDS tests/fixtures/*.jp2 tests/fixtures/*.j2k)
tinctor_fuzz_target(cmap cmap_fuzzer.cpp)
tinctor_fuzz_target(truetype truetype_fuzzer.cpp SEEDS tests/fixtures/fonts/*.ttf)
tinctor_fuzz_target(type1 type1_fuzzer.cpp
                    SEEDS tests/fixtures/fonts/*.pfb tests/fixtures/fonts/*.pfa tests/fixtures/fonts/*.bin)
tinctor_fuzz_target(cff cff_fuzzer.cpp SEEDS tests/fixtures/fonts/*.cff tests/fixtures/fonts/*.otf)
tinctor_fuzz_target(jbig2 jbig2_fuzzer.cpp SEEDS tests/fixtures/codecs/jbig2/*.jb2)
