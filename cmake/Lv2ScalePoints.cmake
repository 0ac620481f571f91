# Rewrites the scale points of the LV2 bundle's dsp.ttl so that each carries the value the plug-in takes.
#   cmake -DTTL=<bundle>/dsp.ttl -P Lv2ScalePoints.cmake
#
# JUCE 7.0.5 declares a choice parameter with its plain range (0 to the last index) but gives its scale points
# normalised values (0, 1/7, ... 1), while its wrapper reads what a host sends in that plain range. A host that
# builds a menu from the points would send 1 for the last choice, which the plug-in takes as the second. Every
# parameter with scale points in our plug-in is a choice, whose points stand for consecutive whole numbers
# from the minimum up, so the n-th point gets the minimum plus n. Anything else stops the build rather than
# shipping a bundle that hosts misread.

cmake_minimum_required(VERSION 3.22)

if(NOT DEFINED TTL OR NOT EXISTS "${TTL}")
    message(FATAL_ERROR "Lv2ScalePoints: no TTL file given or found (-DTTL=...)")
endif()

file(READ "${TTL}" text)

# Reads the whole number after the last "lv2:<key> " in <block>; a fractional value is no choice range.
function(_sg_last_whole_number block key out)
    string(FIND "${block}" "lv2:${key} " at REVERSE)
    if(at EQUAL -1)
        message(FATAL_ERROR "Lv2ScalePoints: a parameter with scale points has no lv2:${key} in ${TTL}")
    endif()
    string(SUBSTRING "${block}" ${at} 64 tail)
    if(NOT tail MATCHES "^lv2:${key} (-?[0-9]+)(\\.0*)?[ \t\n;]")
        message(FATAL_ERROR "Lv2ScalePoints: lv2:${key} of a parameter with scale points is no whole number in ${TTL}")
    endif()
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

set(result "")
set(rest "${text}")
while(TRUE)
    string(FIND "${rest}" "lv2:scalePoint " pointsAt)
    if(pointsAt EQUAL -1)
        break()
    endif()

    # The parameter's own block starts after the blank line that ends the one before it.
    string(SUBSTRING "${rest}" 0 ${pointsAt} head)
    string(FIND "${head}" "\n\n" blockAt REVERSE)
    if(blockAt EQUAL -1)
        set(blockAt 0)
    endif()
    string(SUBSTRING "${head}" ${blockAt} -1 block)
    _sg_last_whole_number("${block}" minimum minimum)
    _sg_last_whole_number("${block}" maximum maximum)

    string(SUBSTRING "${rest}" ${pointsAt} -1 points)
    string(FIND "${points}" " .\n" pointsEnd)
    if(pointsEnd EQUAL -1)
        message(FATAL_ERROR "Lv2ScalePoints: unterminated scale points in ${TTL}")
    endif()
    string(SUBSTRING "${points}" ${pointsEnd} -1 after)
    string(SUBSTRING "${points}" 0 ${pointsEnd} points)

    set(corrected "")
    set(index 0)
    while(TRUE)
        string(FIND "${points}" "rdf:value " valueAt)
        if(valueAt EQUAL -1)
            break()
        endif()
        math(EXPR valueAt "${valueAt} + 10")
        string(SUBSTRING "${points}" 0 ${valueAt} before)
        string(SUBSTRING "${points}" ${valueAt} -1 points)
        string(FIND "${points}" " " valueEnd)
        string(SUBSTRING "${points}" ${valueEnd} -1 points)
        math(EXPR value "${minimum} + ${index}")
        string(APPEND corrected "${before}${value}")
        math(EXPR index "${index} + 1")
    endwhile()
    string(APPEND corrected "${points}")

    math(EXPR expected "${maximum} - ${minimum} + 1")
    if(NOT index EQUAL expected)
        message(FATAL_ERROR "Lv2ScalePoints: ${index} scale points for a range of ${expected} whole numbers in ${TTL}")
    endif()

    string(SUBSTRING "${rest}" 0 ${pointsAt} head)
    string(APPEND result "${head}${corrected}")
    set(rest "${after}")
endwhile()
string(APPEND result "${rest}")

if(NOT result STREQUAL text)
    file(WRITE "${TTL}" "${result}")
endif()
