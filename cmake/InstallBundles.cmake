# Runs at install time, from the rules in Install.cmake, with the prefix then in effect. file(INSTALL) adds
# DESTDIR and records every file in the install manifest, as CMake's own rules do.

cmake_path(SET sg_prefix NORMALIZE "${CMAKE_INSTALL_PREFIX}/")
cmake_path(SET sg_user_prefix NORMALIZE "${sg_user_home}/.local/")
if(NOT sg_user_home STREQUAL "" AND sg_prefix STREQUAL sg_user_prefix)
    set(sg_vst3_dir "${sg_user_home}/.vst3")
    set(sg_lv2_dir "${sg_user_home}/.lv2")
else()
    set(sg_vst3_dir "${CMAKE_INSTALL_PREFIX}/lib/vst3")
    set(sg_lv2_dir "${CMAKE_INSTALL_PREFIX}/lib/lv2")
endif()

file(INSTALL DESTINATION "${sg_vst3_dir}" TYPE DIRECTORY FILES "${sg_vst3_bundle}" USE_SOURCE_PERMISSIONS)
file(INSTALL DESTINATION "${sg_lv2_dir}" TYPE DIRECTORY FILES "${sg_lv2_bundle}" USE_SOURCE_PERMISSIONS)

# The menu starts the application by its full path, since ~/.local/bin need not be on the desktop's PATH.
# Exec holds one quoted argument: quotes, backquotes, dollars and backslashes get a backslash, a percent sign
# is doubled, and the value's own string escaping then doubles every backslash once more. A line break
# cannot be written safely at all.
set(sg_exec "${CMAKE_INSTALL_PREFIX}/bin/Surrgarten")
if(sg_exec MATCHES "[\n\r]")
    message(FATAL_ERROR "The install prefix holds a line break, which a desktop entry cannot start: ${CMAKE_INSTALL_PREFIX}")
endif()
string(REPLACE "\\" "\\\\" sg_exec "${sg_exec}")
foreach(special IN ITEMS "\"" "`" "$")
    string(REPLACE "${special}" "\\${special}" sg_exec "${sg_exec}")
endforeach()
string(REPLACE "%" "%%" sg_exec "${sg_exec}")
string(REPLACE "\\" "\\\\" sg_exec "\"${sg_exec}\"")

file(READ "${sg_desktop_template}" sg_desktop)
string(REPLACE "@EXEC@" "${sg_exec}" sg_desktop "${sg_desktop}")
file(WRITE "${sg_desktop_file}" "${sg_desktop}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${sg_desktop_file}")
