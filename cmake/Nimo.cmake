# Shared settings for every target of our own.

function(nimo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # In a batch a file's own anonymous types are no longer the main file's, so GCC would warn
  # about classes declared in headers that hold them; each file still keeps them to itself.
  if(NIMO_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# Precompiles the Qt headers nearly every file includes; keeps two-core builds short.
function(nimo_qt_pch target)
  target_precompile_headers(${target} PRIVATE
    <QtCore/QString> <QtCore/QByteArray> <QtCore/QVariant> <QtCore/QList>
    <QtCore/QHash> <QtCore/QMap> <QtCore/QDateTime> <QtCore/QJsonDocument>
    <QtCore/QJsonObject> <QtCore/QJsonArray> <QtCore/QUrl> <QtCore/QRegularExpression>
    <functional> <memory> <optional> <vector> <string>)
endfunction()

# Adds a library from every .cpp below the given folders (one level of subfolders).
function(nimo_library target kind)
  cmake_parse_arguments(ARG "" "" "FOLDERS" ${ARGN})
  set(sources)
  foreach(folder IN LISTS ARG_FOLDERS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h
      ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.qrc)
    list(APPEND sources ${found})
  endforeach()
  # Gallery entries belong to the screens program, not to the libraries.
  list(FILTER sources EXCLUDE REGEX "/gallery/")
  if(NOT sources)
    return()
  endif()
  add_library(${target} ${kind} ${sources})
  nimo_warnings(${target})
  nimo_qt_pch(${target})
endfunction()
