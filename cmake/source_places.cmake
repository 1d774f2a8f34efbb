# The numbers of the program's source files, for the place a failure line
# tells: read from source_files.txt, checked against the files in src/, and
# written into the build folder as the table the console layer compiles in.
# Configuring fails for a source file that has no number, so none is ever
# numbered by chance.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

function(zank_source_places root out_dir)
  set(list_file ${root}/cmake/source_files.txt)
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  endif()
  file(STRINGS ${list_file} lines)
  set(numbered)
  set(entries "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(line IN_LIST numbered)
      message(FATAL_ERROR "${list_file}: ${line} is listed twice")
    endif()
    list(APPEND numbered ${line})
    string(APPEND entries "    \"${line}\",\n")
  endforeach()
  if(CMAKE_SCRIPT_MODE_FILE)
    file(GLOB_RECURSE sources RELATIVE ${root} ${root}/src/*.cpp)
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${root} ${root}/src/*.cpp)
  endif()
  foreach(source IN LISTS sources)
    if(NOT source IN_LIST numbered)
      message(FATAL_ERROR "${source} has no number: append it to ${list_file}")
    endif()
  endforeach()
  file(MAKE_DIRECTORY ${out_dir})
  # Rewritten only when it changes, so a configure does not rebuild the console.
  file(CONFIGURE OUTPUT ${out_dir}/source_places.inc CONTENT "${entries}" @ONLY)
endfunction()

# As a script, for a tree of its own: cmake -DROOT=... -DOUT=... -P source_places.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  zank_source_places(${ROOT} ${OUT})
endif()
