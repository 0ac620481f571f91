# Included from plugin/CMakeLists.txt after juce_add_plugin: runs after JUCE's helper has written the LV2
# bundle's description (post-build steps run in the order they are added), and corrects its choice values.
add_custom_command(TARGET Surrgarten_LV2 POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DTTL=$<TARGET_FILE_DIR:Surrgarten_LV2>/dsp.ttl
            -P ${CMAKE_CURRENT_LIST_DIR}/Lv2ScalePoints.cmake
    VERBATIM)
