# The busy-core image on bare Unicorn and on tarnwick-emu (cmake -P, from ctest): each reports a
# positive rate of instructions, both compute the same checksum with the same instructions (the
# emulator's few more are its semihosting output), and the emulator's run ends with the image's own
# exit, not with its time limit.
#   cmake -DHARNESS=... -DEMULATOR=... -DIMAGE=... -P BusyCoreTest.cmake
set(_limit_ms 600000)
execute_process(COMMAND ${HARNESS} --runs 1 ${IMAGE} OUTPUT_VARIABLE _bare RESULT_VARIABLE _bare_rc
                ERROR_VARIABLE _bare_err)
if(NOT _bare_rc EQUAL 0)
    message(FATAL_ERROR "bare Unicorn: status ${_bare_rc}\n${_bare}${_bare_err}")
endif()
execute_process(COMMAND ${EMULATOR} --headless --stats --run-ms ${_limit_ms} ${IMAGE} OUTPUT_VARIABLE _emu
                RESULT_VARIABLE _emu_rc ERROR_VARIABLE _emu_err)
if(NOT _emu_rc EQUAL 0)
    message(FATAL_ERROR "tarnwick-emu: status ${_emu_rc}\n${_emu}${_emu_err}")
endif()

function(figure text regex out)
    if(NOT text MATCHES "${regex}")
        message(FATAL_ERROR "no '${regex}' in:\n${text}")
    endif()
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

figure("${_bare}" "instructions: ([0-9]+)" _bare_n)
figure("${_bare}" "checksum: (0x[0-9a-f]+)" _bare_sum)
figure("${_bare}" "speed: ([0-9.]+) M instructions per wall s" _bare_rate)
figure("${_emu}" "busy core: (0x[0-9a-f]+)" _emu_sum)
figure("${_emu}" "\ninstructions: ([0-9]+)" _emu_n)
figure("${_emu}" "virtual time: ([0-9]+) ms" _emu_ms)
figure("${_emu}" "speed: [0-9.]+ virtual s per wall s, ([0-9.]+) M instructions per wall s" _emu_rate)

if(NOT _bare_rate GREATER 0 OR NOT _emu_rate GREATER 0)
    message(FATAL_ERROR "a rate is not positive: bare Unicorn ${_bare_rate}, tarnwick-emu ${_emu_rate} M/s")
endif()
if(NOT _emu_sum STREQUAL _bare_sum)
    message(FATAL_ERROR "checksums differ: bare Unicorn ${_bare_sum}, tarnwick-emu ${_emu_sum}")
endif()
math(EXPR _extra "${_emu_n} - ${_bare_n}")
if(_extra LESS 0 OR _extra GREATER 1000)
    message(FATAL_ERROR "instructions differ by ${_extra}: bare Unicorn ${_bare_n}, tarnwick-emu ${_emu_n}")
endif()
if(NOT _emu_ms LESS _limit_ms)
    message(FATAL_ERROR "the emulator's run ended at its time limit (${_emu_ms} ms), not at the image's exit")
endif()
message(STATUS "busy core: ${_bare_n} instructions, checksum ${_bare_sum}; bare Unicorn ${_bare_rate} M/s, "
               "tarnwick-emu ${_emu_rate} M/s")
