# Checks that must fail to compile: a lower layer reaching a higher layer's
# header, and an art text with a glyph outside CP437. Each probe compiles one
# small file with the include path of the layer it stands for; a probe with no
# expected message must compile, which shows the failing ones fail for their
# reason alone.
function(zank_compile_probe name)
  cmake_parse_arguments(PARSE_ARGV 1 PROBE "" "LAYER;SOURCE;EXPECT" "")
  set(file ${CMAKE_CURRENT_BINARY_DIR}/compile_probes/${name}.cpp)
  file(WRITE ${file} "${PROBE_SOURCE}\n")
  add_test(NAME CompileProbe.${name}
    COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only
      "-I$<JOIN:$<TARGET_PROPERTY:${PROBE_LAYER},INCLUDE_DIRECTORIES>,;-I>" ${file}
    COMMAND_EXPAND_LISTS)
  if(PROBE_EXPECT)
    set_tests_properties(CompileProbe.${name} PROPERTIES PASS_REGULAR_EXPRESSION "${PROBE_EXPECT}")
  endif()
endfunction()

# What GCC and clang say of an include they cannot find.
function(zank_unreachable_header name layer header)
  string(REPLACE "." "\\." pattern ${header})
  zank_compile_probe(${name} LAYER ${layer} SOURCE "#include \"${header}\""
    EXPECT "${pattern}'?:? (No such file|file not found)")
endfunction()

zank_unreachable_header(ConsoleCannotReachCommon console common/segments.h)
zank_unreachable_header(ConsoleCannotReachTheTerminal console terminal/renderer.h)
zank_unreachable_header(TerminalCannotReachTheSession terminal session/session.h)
zank_unreachable_header(SessionCannotReachTheService session service/command_line.h)
zank_unreachable_header(CommonCannotReachTheTerminal common terminal/key_decoder.h)
zank_unreachable_header(ScreensCannotReachTheSession screens session/telnet_transport.h)
zank_unreachable_header(NavigationCannotReachTheService navigation service/sessions.h)
zank_unreachable_header(CommonCannotReachScreens common screens/title_screen.h)
zank_unreachable_header(AppfileCannotReachForms appfile forms/role_form.h)
zank_unreachable_header(ScreensCannotReachForms screens forms/form_frame.h)
zank_unreachable_header(ScreensCannotReachNavigation screens navigation/program_flow.h)
zank_unreachable_header(FormsCannotReachNavigation forms navigation/role_menu.h)
zank_unreachable_header(ScreensCannotReachTheReader screens reader/inbox_reader.h)
zank_unreachable_header(NavigationCannotReachTheReader navigation reader/reader_text.h)
zank_unreachable_header(AppfileCannotReachTheReader appfile reader/inbox_reader.h)
zank_unreachable_header(ReaderCannotReachTheService reader service/session_log.h)
zank_unreachable_header(ReaderCannotReachTheSession reader session/telnet_transport.h)
zank_compile_probe(ReaderReachesTheFileReaderAndTheTerminal LAYER reader
  SOURCE "#include \"appfile/application_reader.h\"\n#include \"terminal/terminal_profile.h\"\n#include \"appfile/inbox_name.h\"")
zank_compile_probe(FormsReachTheWriterAndTheLeaves LAYER forms
  SOURCE "#include \"appfile/application_writer.h\"\n#include \"common/key_prompt.h\"")

# Art texts: converted while compiling, so a bad one stops the build.
function(zank_bad_text name literal reason)
  zank_compile_probe(${name} LAYER common
    SOURCE "#include \"common/cp437_text.h\"\nconstexpr Cp437Text probe = \"${literal}\";" EXPECT ${reason})
endfunction()

zank_bad_text(TextWithAGlyphOutsideCp437 "snow ☃" textHasAGlyphOutsideCp437)
zank_bad_text(TextOfMalformedUtf8 "cut \\xE2\\x96" textIsNotValidUtf8)
string(REPEAT "█" 81 zank_row_and_one)
zank_bad_text(TextLongerThanARow ${zank_row_and_one} textIsLongerThanARow)
zank_compile_probe(GlyphOfTwoCharacters LAYER common
  SOURCE "#include \"common/cp437_text.h\"\nconstexpr char probe = Cp437Text::glyph(\"──\");" EXPECT textIsNotOneGlyph)
zank_compile_probe(TextOfCp437GlyphsCompiles LAYER common
  SOURCE "#include \"common/cp437_text.h\"\nconstexpr Cp437Text probe = \"░▒▓ ─═ ·∙ ☺\";\nconstexpr char dot = Cp437Text::glyph(\"·\");")

# The layers under the session link no library of its own: screens, forms and
# the reader, and their tests, are built without libtelnet and libtinfo.
foreach(target zank_screens_tests zank_forms_tests zank_navigation_tests zank_reader_tests)
  add_test(NAME LinkProbe.${target}
    COMMAND sh -c "! readelf -d \"$1\" | grep -E 'lib(telnet|tinfo)'" sh $<TARGET_FILE:${target}>)
endforeach()

# The source files' numbers: a tree whose list leaves a file out, or names
# one twice, is refused at configure time with what to do about it.
function(zank_source_list_probe name listed expect)
  set(root ${CMAKE_CURRENT_BINARY_DIR}/source_list_probes/${name})
  file(MAKE_DIRECTORY ${root}/src/console ${root}/cmake)
  file(WRITE ${root}/src/console/kept.cpp "")
  file(WRITE ${root}/src/console/new.cpp "")
  string(REPLACE ";" "\n" lines "# numbered from here\n${listed}")
  file(WRITE ${root}/cmake/source_files.txt "${lines}\n")
  add_test(NAME SourceList.${name}
    COMMAND ${CMAKE_COMMAND} -DROOT=${root} -DOUT=${root}/out -P ${PROJECT_SOURCE_DIR}/cmake/source_places.cmake)
  if(expect)
    set_tests_properties(SourceList.${name} PROPERTIES PASS_REGULAR_EXPRESSION "${expect}")
  endif()
endfunction()

zank_source_list_probe(FileLeftOut "src/console/kept.cpp" "src/console/new\\.cpp has no number: append it")
zank_source_list_probe(FileListedTwice "src/console/kept.cpp;src/console/new.cpp;src/console/kept.cpp"
  "src/console/kept\\.cpp is listed twice")
# A removed file keeps its line, so the numbers after it stay.
zank_source_list_probe(RemovedFileKeepsItsNumber "src/console/gone.cpp;src/console/kept.cpp;src/console/new.cpp" "")
set(root ${CMAKE_CURRENT_BINARY_DIR}/source_list_probes/RemovedFileKeepsItsNumber)
file(WRITE ${root}/expected.inc "    \"src/console/gone.cpp\",\n    \"src/console/kept.cpp\",\n    \"src/console/new.cpp\",\n")
add_test(NAME SourceList.RemovedFileKeepsItsNumberInTheTable
  COMMAND ${CMAKE_COMMAND} -E compare_files ${root}/out/source_places.inc ${root}/expected.inc)
set_tests_properties(SourceList.RemovedFileKeepsItsNumberInTheTable PROPERTIES DEPENDS SourceList.RemovedFileKeepsItsNumber)
