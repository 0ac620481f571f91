# Install rules, included from plugin/CMakeLists.txt once the plug-in targets exist.
#
#   cmake --install build                  for the user: ~/.vst3, ~/.lv2, ~/.local/bin, ~/.local/share
#   cmake --install build --prefix /usr    below a prefix: lib/vst3, lib/lv2, bin, share
#
# Hosts look for the user's plug-ins in ~/.vst3 and ~/.lv2, beside ~/.local rather than in it, so where the
# bundles go is decided when installing, from the prefix in effect then (--prefix overrides the configured one).

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND NOT "$ENV{HOME}" STREQUAL "")
    set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Install prefix; the default installs for this user" FORCE)
endif()

# The desktop entry and icon share the application's id.
set(SG_APP_ID audio.velmo.Surrgarten)

install(TARGETS Surrgarten_Standalone RUNTIME DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/resources/${SG_APP_ID}.svg DESTINATION share/icons/hicolor/scalable/apps)

# Paths reach the install script as bracket arguments, taken literally whatever characters they hold.
get_target_property(sg_vst3_bundle Surrgarten_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
get_target_property(sg_lv2_bundle Surrgarten_LV2 JUCE_PLUGIN_ARTEFACT_FILE)
foreach(path IN ITEMS "$ENV{HOME}" "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_BINARY_DIR}")
    if(path MATCHES "]==]")
        message(FATAL_ERROR "Cannot set up installing from a path that holds \"]==]\": ${path}")
    endif()
endforeach()
install(CODE "
    set(sg_user_home [==[$ENV{HOME}]==])
    set(sg_vst3_bundle [==[${sg_vst3_bundle}]==])
    set(sg_lv2_bundle [==[${sg_lv2_bundle}]==])
    set(sg_desktop_template [==[${PROJECT_SOURCE_DIR}/resources/${SG_APP_ID}.desktop.in]==])
    set(sg_desktop_file [==[${CMAKE_CURRENT_BINARY_DIR}/${SG_APP_ID}.desktop]==])
    include([==[${CMAKE_CURRENT_LIST_DIR}/InstallBundles.cmake]==])
")
