# The platform libraries the engine draws, reads fonts, decodes and hashes with: Cairo (with
# pixman), fontconfig (with expat), FreeType (with libpng and brotli), OpenJPEG, libjpeg, zlib and
# libcrypto, as the target tinctor_platform.
#
# Users run the programs once per document, thousands of times; loading and relocating the
# thirty-odd shared libraries these pull in (Cairo alone brings X11's) took half the time of a
# one-page document. With TINCTOR_STATIC_LIBRARIES the programs carry the static archives that
# Debian's -dev packages ship instead: the same libraries, resolved when linking. Where an
# archive is missing, and in sanitizer and fuzzing builds, the shared libraries are linked.

find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(Threads REQUIRED)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(OPENJPEG REQUIRED IMPORTED_TARGET libopenjp2)

set(tinctor_static_default ON)
if(TINCTOR_SANITIZE OR TINCTOR_FUZZ)
  set(tinctor_static_default OFF)
endif()
option(TINCTOR_STATIC_LIBRARIES "Link the platform libraries statically" ${tinctor_static_default})

add_library(tinctor_platform INTERFACE)
set(tinctor_platform_static OFF)
if(TINCTOR_STATIC_LIBRARIES)
  # Every archive, in an order that resolves each one's needs from those after it.
  set(archives cairo pixman-1 fontconfig expat freetype png16 brotlidec brotlicommon openjp2
               jpeg crypto z)
  set(paths)
  set(missing)
  foreach(archive IN LISTS archives)
    find_library(TINCTOR_ARCHIVE_${archive} NAMES lib${archive}.a)
    if(TINCTOR_ARCHIVE_${archive})
      list(APPEND paths ${TINCTOR_ARCHIVE_${archive}})
    else()
      list(APPEND missing lib${archive}.a)
    endif()
  endforeach()
  if(missing)
    message(STATUS "Static archives missing (${missing}): linking the shared libraries")
  else()
    set(tinctor_platform_static ON)
    target_include_directories(tinctor_platform SYSTEM INTERFACE
      ${CAIRO_INCLUDE_DIRS} ${FONTCONFIG_INCLUDE_DIRS} ${FREETYPE_INCLUDE_DIRS}
      ${OPENJPEG_INCLUDE_DIRS} ${JPEG_INCLUDE_DIRS} ${ZLIB_INCLUDE_DIRS} ${OPENSSL_INCLUDE_DIR})
    target_link_libraries(tinctor_platform INTERFACE
      -Wl,--start-group ${paths} -Wl,--end-group Threads::Threads m dl)
  endif()
endif()
if(NOT tinctor_platform_static)
  target_link_libraries(tinctor_platform INTERFACE
    ZLIB::ZLIB JPEG::JPEG OpenSSL::Crypto
    PkgConfig::CAIRO PkgConfig::FONTCONFIG PkgConfig::FREETYPE PkgConfig::OPENJPEG)
endif()

# tinctor_static_runtime(TARGET): a program that also carries the C++ runtime, so that it loads
# no shared library beyond the C library's.
function(tinctor_static_runtime target)
  if(tinctor_platform_static)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
