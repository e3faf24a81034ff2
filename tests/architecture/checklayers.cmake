# Fails when a source file above the store includes the document database or the accounts service.
# Widgets reach data only through the store and its models; the composition root, which opens the
# database and the accounts service and hands them to the store, is the one exception, and it must
# declare no widget of its own.
#
#   cmake -DSOURCE_DIR=<src> -DCOMPOSITION_ROOT=app/vemorapp.cpp -P checklayers.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR OR NOT COMPOSITION_ROOT)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<src> -DCOMPOSITION_ROOT=<file> -P checklayers.cmake")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
if(NOT EXISTS ${SOURCE_DIR}/${COMPOSITION_ROOT})
  message(FATAL_ERROR "the composition root ${COMPOSITION_ROOT} is gone: name its new place here")
endif()

# Layers that may hold the database and the accounts service.
set(lower_layers platform store model backend)
set(forbidden_include "^[ \t]*#[ \t]*include[ \t]*[<\"](\\.\\./)*(src/)?platform/(docdb|auth)/")

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
set(violations "")
foreach(file IN LISTS sources)
  string(REGEX MATCH "^[^/]+" layer "${file}")
  if(layer IN_LIST lower_layers OR file STREQUAL COMPOSITION_ROOT)
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "${forbidden_include}")
  foreach(line IN LISTS includes)
    string(STRIP "${line}" line)
    list(APPEND violations "${file} includes a database or accounts header: ${line}")
  endforeach()
endforeach()

# The root and its header declare no widget: a class deriving from a Qt widget or a shared control.
string(REGEX REPLACE "\\.cpp$" ".h" root_header "${COMPOSITION_ROOT}")
foreach(file IN ITEMS ${COMPOSITION_ROOT} ${root_header})
  if(NOT EXISTS ${SOURCE_DIR}/${file})
    continue()
  endif()
  file(READ ${SOURCE_DIR}/${file} text)
  string(REGEX MATCHALL "(class|struct)[ \t\r\n]+[A-Za-z_0-9]+[^;{()]*:[^;{]*[{]" declarations "${text}")
  foreach(declaration IN LISTS declarations)
    if(declaration MATCHES "Q[A-Za-z]*(Widget|Window|Dialog|Frame|View|Box|Button|Label|Edit|Area|Bar|Menu)|ui::")
      string(REGEX REPLACE "[ \t\r\n]+" " " declaration "${declaration}")
      list(APPEND violations "${file} is the composition root and declares a widget: ${declaration}")
    endif()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " report)
  message(FATAL_ERROR "layering broken:\n  ${report}")
endif()
list(LENGTH sources count)
message(STATUS "layering kept in ${count} files")
