# Libraries that come without a CMake package of their own get imported targets here,
# so every folder links them by one name.
find_package(PkgConfig REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(EXPAT REQUIRED)
find_package(simdjson REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(PostgreSQL REQUIRED)
find_package(Qt6Keychain REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(LIBICAL REQUIRED IMPORTED_TARGET libical)
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
pkg_check_modules(LIBHEIF REQUIRED IMPORTED_TARGET libheif)
pkg_check_modules(SANE REQUIRED IMPORTED_TARGET sane-backends)
# The keyring library talks through GLib's session bus connection, where its prompts are watched.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)

function(nimo_plain_library name library header)
  find_library(${name}_LIBRARY ${library} REQUIRED)
  find_path(${name}_INCLUDE ${header} REQUIRED)
  add_library(nimo::${name} UNKNOWN IMPORTED)
  set_target_properties(nimo::${name} PROPERTIES
    IMPORTED_LOCATION ${${name}_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${${name}_INCLUDE})
endfunction()

nimo_plain_library(cld2 cld2 cld2/public/compact_lang_det.h)
nimo_plain_library(stemmer stemmer libstemmer.h)
nimo_plain_library(fasttext fasttext fasttext/fasttext.h)
nimo_plain_library(hyphen hyphen hyphen.h)
