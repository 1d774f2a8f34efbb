# How a release is linked whole. Every run ends by a throw, and the unwinder
# finds the thrower's frame either in frames registered at start, which the
# first throw sorts (all of them), or through the program's search table
# (PT_GNU_EH_FRAME). -static takes GCC's static start file, crtbeginT.o,
# which registers every frame, and leaves the table out.
# Taken first: -static with the ordinary start file, crtbegin.o, which
# registers none (the build's start_files/crtbeginT.o is found first and is
# crtbegin.o), and the table asked for. Else a static PIE, which has the
# table and registers nothing but relocates itself at start, on pages then
# private to each process. Else plain -static.
# Linked by lld where it links so, the functions a session runs lie side by
# side in the order session_order.txt gives (tools/session-order.sh makes
# it): a session maps a few pages of code, not nearly all of them. lld
# writes the file, not through a mapping of it, so its pages lie in the page
# cache as a copied file's do, in larger pieces a session maps faster.
include(CheckCXXSourceRuns)
include(CheckCXXSourceCompiles)

# A throw caught: it fails to run where the unwinder finds no frame.
set(ZANK_THROW_CHECK [[
  #include <stdexcept>
  extern "C" int telnet_init(), setupterm(), zlibVersion();
  int main(int argc, char**) {
    try {
      if (argc > 0) throw std::runtime_error("end");
    } catch (const std::runtime_error&) {
      return 0;
    }
    return telnet_init() + setupterm() + zlibVersion();
  }
]])

function(zank_link_whole target)
  set(CMAKE_REQUIRED_LIBRARIES ${ZANK_TELNET_ARCHIVE} ${ZANK_TINFO_ARCHIVE} ${ZANK_Z_ARCHIVE})
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=crtbegin.o
                  OUTPUT_VARIABLE crtbegin OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(start_files ${PROJECT_BINARY_DIR}/start_files)
  file(MAKE_DIRECTORY ${start_files})
  file(CREATE_LINK ${crtbegin} ${start_files}/crtbeginT.o SYMBOLIC)
  # The sections of unused functions and data dropped: fewer pages to map.
  set(sections -ffunction-sections -fdata-sections)
  set(CMAKE_REQUIRED_FLAGS ${sections})
  set(static -static -B${start_files}/ -Wl,--eh-frame-hdr -Wl,--gc-sections)
  set(order -fuse-ld=lld -Wl,--symbol-ordering-file=${PROJECT_SOURCE_DIR}/cmake/session_order.txt
            -Wl,--no-warn-symbol-ordering -Wl,--no-mmap-output-file)
  set(CMAKE_REQUIRED_LINK_OPTIONS ${static} ${order})
  check_cxx_source_runs("${ZANK_THROW_CHECK}" ZANK_STATIC_ORDERED_RUNS)
  if(ZANK_STATIC_ORDERED_RUNS)
    list(APPEND static ${order})
    set(ZANK_STATIC_TABLE_RUNS ON)
  else()
    set(CMAKE_REQUIRED_LINK_OPTIONS ${static})
    check_cxx_source_runs("${ZANK_THROW_CHECK}" ZANK_STATIC_TABLE_RUNS)
  endif()
  if(NOT ZANK_STATIC_TABLE_RUNS)
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
    check_cxx_source_compiles("${ZANK_THROW_CHECK}" ZANK_STATIC_PIE_LINKS)
  endif()
  get_property(layers GLOBAL PROPERTY ZANK_LAYERS)
  if(ZANK_STATIC_TABLE_RUNS)
    foreach(compiled ${target} ${layers})
      target_compile_options(${compiled} PRIVATE ${sections})
    endforeach()
    target_link_options(${target} PRIVATE ${static})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/session_order.txt)
  elseif(ZANK_STATIC_PIE_LINKS)
    foreach(compiled ${target} ${layers})
      target_compile_options(${compiled} PRIVATE -fPIE)
    endforeach()
    target_link_options(${target} PRIVATE -static-pie)
  else()
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()
