# Run by `cmake --install`: fills a deploy template in with the paths of this
# install, whatever --prefix it was given, and installs the result. Each
# prefix gets its own staging folder, so installs into two prefixes at once
# never swap their files.

foreach(dir BINDIR LIBEXECDIR DATADIR)
  if(IS_ABSOLUTE "${ZANK_${dir}}")
    set(CMAKE_INSTALL_FULL_${dir} "${ZANK_${dir}}")
  else()
    set(CMAKE_INSTALL_FULL_${dir} "${CMAKE_INSTALL_PREFIX}/${ZANK_${dir}}")
  endif()
endforeach()
string(MD5 prefix_key "${CMAKE_INSTALL_PREFIX}")
set(stage "${ZANK_STAGE}/${prefix_key}")

# `type` is FILE or PROGRAM, as file(INSTALL) takes them.
function(zank_fill_in template destination type)
  get_filename_component(name "${template}" NAME_WLE)
  configure_file("${ZANK_SOURCE}/${template}" "${stage}/${name}" @ONLY)
  if(NOT IS_ABSOLUTE "${destination}")
    set(destination "${CMAKE_INSTALL_PREFIX}/${destination}")
  endif()
  set(permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  if(type STREQUAL "PROGRAM")
    list(APPEND permissions OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
  endif()
  file(INSTALL DESTINATION "${destination}" TYPE FILE PERMISSIONS ${permissions} FILES "${stage}/${name}")
  # file(INSTALL) notes the file in the install manifest of this scope alone:
  # handed up, so the manifest (and `make uninstall`) knows it too.
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
