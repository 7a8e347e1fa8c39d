# The fuzz targets, one line each:
#   tinctor_fuzz_target(NAME SOURCE [DEFINITIONS D=V...] [SEED_FOLDERS FOLDER...])
# NAME_fuzzer is the libFuzzer program (fuzz.cmake, clang), fuzz_replay_NAME replays the files of
# fuzz/crashers/NAME/ under ctest (crashers.cmake, any compiler). Seeds: the files of
# fuzz/NAME_seed/ and every PDF found below the SEED_FOLDERS (paths from the source root).
tinctor_fuzz_target(parser parser_fuzzer.cpp SEED_FOLDERS tests/fixtures)
tinctor_fuzz_target(document document_fuzzer.cpp SEED_FOLDERS tests/fixtures examples fuzz/render_seed)
tinctor_fuzz_target(render render_fuzzer.cpp SEED_FOLDERS tests/fixtures examples)
tinctor_fuzz_target(function function_fuzzer.cpp)
tinctor_fuzz_target(flate filter_fuzzer.cpp DEFINITIONS TINCTOR_FUZZ_FILTER=FlateDecode)
tinctor_fuzz_target(lzw filter_fuzzer.cpp DEFINITIONS TINCTOR_FUZZ_FILTER=LZWDecode)
tinctor_fuzz_target(ascii85 filter_fuzzer.cpp DEFINITIONS TINCTOR_FUZZ_FILTER=ASCII85Decode)
tinctor_fuzz_target(asciihex filter_fuzzer.cpp DEFINITIONS TINCTOR_FUZZ_FILTER=ASCIIHexDecode)
tinctor_fuzz_target(runlength filter_fuzzer.cpp DEFINITIONS TINCTOR_FUZZ_FILTER=RunLengthDecode)
