# Build helpers shared by every folder.
#
# Firmware libraries are compiled without exceptions and RTTI on both substrates. On a sanitizer host
# build each firmware library exists twice: NAME (UndefinedBehaviorSanitizer only, linkable with the
# virtual board, whose fixed SDRAM mapping lies in AddressSanitizer's shadow gap) and NAME_asan
# (AddressSanitizer + UBSan, for unit tests that do not need the virtual board).

include_guard(GLOBAL)

set(TW_FIRMWARE_FLAGS -fno-exceptions -fno-rtti)
set(TW_UBSAN_FLAGS -fsanitize=undefined -fno-sanitize=vptr -fno-sanitize-recover=all)
set(TW_ASAN_FLAGS -fsanitize=address -fno-omit-frame-pointer ${TW_UBSAN_FLAGS})

macro(tw_add_subdirs_if_present)
    foreach(_d ${ARGN})
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/CMakeLists.txt)
            add_subdirectory(${_d})
        endif()
    endforeach()
endmacro()

function(_tw_apply_sanitizer target kind)
    if(NOT TW_SANITIZE OR NOT TW_SUBSTRATE STREQUAL "host")
        return()
    endif()
    if(kind STREQUAL "asan")
        target_compile_options(${target} PRIVATE ${TW_ASAN_FLAGS})
        target_link_options(${target} PUBLIC ${TW_ASAN_FLAGS})
    elseif(kind STREQUAL "ubsan")
        target_compile_options(${target} PRIVATE ${TW_UBSAN_FLAGS})
        target_link_options(${target} PUBLIC ${TW_UBSAN_FLAGS})
    endif()
endfunction()

# Maps a list of library names to their _asan variants where such a variant exists (at generate time).
function(_tw_asan_deps out)
    set(_r)
    foreach(_l ${ARGN})
        if(_l MATCHES "^-|::|^\\$<")
            list(APPEND _r ${_l})
        else()
            list(APPEND _r "$<IF:$<TARGET_EXISTS:${_l}_asan>,${_l}_asan,${_l}>")
        endif()
    endforeach()
    set(${out} ${_r} PARENT_SCOPE)
endfunction()

# tw_firmware_library(NAME SOURCES ... [INCLUDES dir...] [PRIVATE_INCLUDES dir...] [DEPS lib...])
# A library of firmware code: built for the board and for the host.
function(tw_firmware_library name)
    cmake_parse_arguments(A "" "" "SOURCES;INCLUDES;PRIVATE_INCLUDES;DEPS;DEFINES" ${ARGN})
    set(_variants ${name})
    if(TW_SANITIZE AND TW_SUBSTRATE STREQUAL "host")
        list(APPEND _variants ${name}_asan)
    endif()
    foreach(_v ${_variants})
        if(A_SOURCES)
            add_library(${_v} STATIC ${A_SOURCES})
            set(_scope PUBLIC)
            target_compile_options(${_v} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${TW_FIRMWARE_FLAGS}>)
            target_include_directories(${_v} PRIVATE ${A_PRIVATE_INCLUDES})
        else()
            add_library(${_v} INTERFACE)
            set(_scope INTERFACE)
        endif()
        target_include_directories(${_v} ${_scope} ${A_INCLUDES})
        target_compile_definitions(${_v} ${_scope} ${A_DEFINES})
        if(_v STREQUAL "${name}_asan")
            _tw_asan_deps(_deps ${A_DEPS})
            if(A_SOURCES)
                _tw_apply_sanitizer(${_v} asan)
            endif()
        else()
            set(_deps ${A_DEPS})
            if(A_SOURCES)
                _tw_apply_sanitizer(${_v} ubsan)
            endif()
        endif()
        target_link_libraries(${_v} ${_scope} ${_deps})
    endforeach()
endfunction()

# tw_host_library(NAME SOURCES ... [INCLUDES ...] [DEPS ...]): host-only code (virtual board, tools).
# Exceptions and the standard library are allowed; UBSan on sanitizer builds.
function(tw_host_library name)
    cmake_parse_arguments(A "" "" "SOURCES;INCLUDES;PRIVATE_INCLUDES;DEPS;DEFINES" ${ARGN})
    add_library(${name} STATIC ${A_SOURCES})
    target_include_directories(${name} PUBLIC ${A_INCLUDES} PRIVATE ${A_PRIVATE_INCLUDES})
    target_compile_definitions(${name} PUBLIC ${A_DEFINES})
    target_link_libraries(${name} PUBLIC ${A_DEPS})
    _tw_apply_sanitizer(${name} ubsan)
endfunction()

# Executables linked with the virtual board: no PIE, so that static tables have 32-bit addresses
# that DMA2D registers can hold; UBSan only (see above).
function(tw_vboard_executable name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPS;INCLUDES" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_include_directories(${name} PRIVATE ${A_INCLUDES})
    target_link_libraries(${name} PRIVATE ${A_DEPS})
    target_compile_options(${name} PRIVATE -fno-pie)
    target_link_options(${name} PRIVATE -no-pie)
    _tw_apply_sanitizer(${name} ubsan)
endfunction()

find_package(GTest QUIET)

# tw_unit_test(NAME SOURCES ... [DEPS ...]): GoogleTest executable for code that needs no virtual
# board; AddressSanitizer + UBSan on sanitizer builds; linked with the _asan variants of its deps.
function(tw_unit_test name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPS;INCLUDES" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_include_directories(${name} PRIVATE ${A_INCLUDES})
    if(TW_SANITIZE)
        _tw_asan_deps(_deps ${A_DEPS})
        _tw_apply_sanitizer(${name} asan)
    else()
        set(_deps ${A_DEPS})
    endif()
    target_link_libraries(${name} PRIVATE ${_deps} GTest::gtest GTest::gmock GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${name})
endfunction()

# tw_vboard_test(NAME SOURCES ... [DEPS ...]): GoogleTest executable linked with the virtual board.
function(tw_vboard_test name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPS;INCLUDES" ${ARGN})
    tw_vboard_executable(${name} SOURCES ${A_SOURCES} INCLUDES ${A_INCLUDES}
        DEPS ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${name})
endfunction()
