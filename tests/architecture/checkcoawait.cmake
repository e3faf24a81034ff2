# Fails when a statement that co_awaits builds a braced temporary: `Type {…}` or a `{…}` argument, or
# when a coroutine's parameter defaults to one (`Item item = {}`), which a co_await call that leaves
# the argument out builds in the caller's statement just the same.
# GCC 12 destroys a braced aggregate temporary of such a statement twice (a double free); the safe
# form names the object in a local first and passes the local, or writes `Type()` for an empty one.
#
#   cmake -DSOURCE_DIRS=<src;tests> -P checkcoawait.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIRS)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIRS=<dir;dir> -P checkcoawait.cmake")
endif()

# A type (qualified or templated) or an opening bracket or comma, then a braced list without a block
# inside it.
set(braced "([A-Za-z_0-9>][ \t\n]*|[(,][ \t\n]*){[^{};]*}")
# A function that returns a task (a coroutine) with a parameter defaulted to a braced list: the
# parameter list runs from the name to the `=` without a block in between.
set(braced_default "Task<[^{};]*>[ \t\n&*]+[A-Za-z_][A-Za-z_0-9:]*[ \t\n]*[(][^{};]*=[ \t\n]*([A-Za-z_][A-Za-z_0-9:<>]*[ \t\n]*)?{")
# Words that open a block rather than a temporary.
set(block_word "(else|try|do|mutable|noexcept|const|override|final)[ \t\n]*{")

set(violations "")
foreach(dir IN LISTS SOURCE_DIRS)
  get_filename_component(dir "${dir}" ABSOLUTE)
  # The checks' own fixtures hold the shape on purpose.
  file(GLOB_RECURSE sources RELATIVE ${dir} ${dir}/*.h ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(^|/)fixtures/")
  get_filename_component(top ${dir} NAME)
  foreach(file IN LISTS sources)
    file(READ ${dir}/${file} text)
    # A header declares coroutines without awaiting any.
    if(NOT text MATCHES "co_await|Task<")
      continue()
    endif()
    # Comments go; square brackets would keep CMake from splitting the text into statements at ";".
    string(REGEX REPLACE "(^|[ \t\n])//[^\n]*" "\\1" text "${text}")
    string(REPLACE "[" "(" text "${text}")
    string(REPLACE "]" ")" text "${text}")
    string(REPLACE "\\" "/" text "${text}")
    foreach(statement IN LISTS text)
      if(statement MATCHES "${braced_default}")
        string(REGEX REPLACE "[ \t\n]+" " " shown "${CMAKE_MATCH_0}")
        list(APPEND violations
          "${top}/${file} defaults a coroutine's parameter to a braced temporary, built by every co_await that leaves it out: ${shown}}")
      endif()
      if(NOT statement MATCHES "co_await")
        continue()
      endif()
      # Only the statement's own text: what follows the last block it opened or closed.
      string(REGEX REPLACE ".*[)\n][ \t]*{[ \t]*\n" "" own "${statement}")
      string(REGEX REPLACE ".*}[ \t]*\n" "" own "${own}")
      if(NOT own MATCHES "co_await")
        continue()
      endif()
      string(REGEX REPLACE "${block_word}" "" own "${own}")
      if(own MATCHES "${braced}")
        string(REGEX REPLACE "[ \t\n]+" " " shown "${own}")
        string(STRIP "${shown}" shown)
        list(APPEND violations "${top}/${file} builds a braced temporary in a co_await statement: ${shown}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Name each object in a local before the co_await, or write Type() for an empty one (also as a default):\n  ${text}")
endif()
