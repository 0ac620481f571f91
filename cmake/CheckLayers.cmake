# Fails when an include runs from a lower layer of the tree to a higher one:
#   cmake -DSOURCE_DIR=<tree> -P CheckLayers.cmake
# The layers, lowest first: dsp/ (the arithmetic vocabulary), engine/, modules/ (the module library), patchtext/
# (the patch's text and files, with JUCE), and on top ui/ and plugin/ with JUCE. The three lowest are plain C++
# without JUCE.
if(NOT SOURCE_DIR)
    message(FATAL_ERROR "Give the tree to check as -DSOURCE_DIR=<folder>")
endif()

set(lower_layers dsp engine modules patchtext)
set(above_dsp engine modules patchtext ui plugin)
set(above_engine modules patchtext ui plugin)
set(above_modules patchtext ui plugin)
set(above_patchtext ui plugin)
set(without_juce dsp engine modules)

set(upward "")
foreach(layer IN LISTS lower_layers)
    list(FIND without_juce ${layer} plain)
    file(GLOB_RECURSE sources "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
    foreach(source IN LISTS sources)
        file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
        foreach(line IN LISTS includes)
            set(higher FALSE)
            foreach(folder IN LISTS above_${layer})
                if(line MATCHES "[\"<]${folder}/")
                    set(higher TRUE)
                endif()
            endforeach()
            if(plain GREATER -1 AND line MATCHES "[\"<](juce_|JuceHeader)")
                set(higher TRUE)
            endif()
            if(higher)
                string(STRIP "${line}" line)
                string(APPEND upward "\n  ${shown}: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()

if(upward)
    message(FATAL_ERROR "Includes that run from a lower layer to a higher one "
                        "(dsp < engine < modules < patchtext < ui, plugin; JUCE from patchtext up):"
                        "${upward}")
endif()
