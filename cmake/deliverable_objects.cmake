# The deliverable objects beside the board image: build/target/objects/<unit>.o for nine of its
# compilation units, copied from the very objects the image is linked from (same flags; with
# -ffunction-sections each still holds what the linker drops from the image: the idle-time hooks,
# taskDelay, getElapsedUS, destructors). Board substrate only.
include_guard(GLOBAL)

# unit file name, the target that compiles it
set(_tw_deliverable_units
    main.cpp tarnwick
    OSWrappers.cpp tw_engine_os
    FrontendApplication.cpp tw_gui
    Screen1Presenter.cpp tw_gui
    FontGetters.cpp tw_generated
    ApplicationFontProvider.cpp tw_generated
    BitmapDatabase.cpp tw_generated
    STM32F4Instrumentation.cpp tw_target
    STM32F4TouchController.cpp tw_target)

set(_tw_objects_dir ${CMAKE_BINARY_DIR}/objects)
set(_tw_objects)
while(_tw_deliverable_units)
    list(POP_FRONT _tw_deliverable_units _unit _target)
    if(NOT TARGET ${_target})
        message(FATAL_ERROR "deliverable object ${_unit}: no target ${_target}")
    endif()
    string(REGEX REPLACE "\\.cpp$" ".o" _out ${_unit})
    string(REPLACE "." "\\." _pattern "/${_unit}")
    set(_object "$<FILTER:$<TARGET_OBJECTS:${_target}>,INCLUDE,${_pattern}\\.(o|obj)$>")
    add_custom_command(OUTPUT ${_tw_objects_dir}/${_out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_tw_objects_dir}
        COMMAND ${CMAKE_COMMAND} -E copy ${_object} ${_tw_objects_dir}/${_out}
        DEPENDS ${_object} ${_target}
        COMMENT "objects/${_out}"
        VERBATIM)
    list(APPEND _tw_objects ${_tw_objects_dir}/${_out})
endwhile()
add_custom_target(tw_deliverable_objects ALL DEPENDS ${_tw_objects})
