# Runs tavik-run --hash over IMAGE with the INPUT button script and the clock
# pinned, and compares:
#   REFERENCE set (a cross build): with the same run of the reference build's
#     tavik-run and core, and this build's assembled image with the reference's;
#   REFERENCE empty (a native build): two runs in time zones 14 hours apart must
#     agree, and a run at another pinned time must show a different picture.
# Usage: cmake -DEMULATOR=a|b -DRUN=... -DCORE=... -DIMAGE=... -DINPUT=... [-DREFERENCE=dir]
#        -P same_hashes.cmake
cmake_minimum_required(VERSION 3.20)

set(frames 780)
set(pinned 2024-02-29T23:59:30)
string(REPLACE "|" ";" emulator "${EMULATOR}")

# Sets `out` to the "hash: video ... audio ..." line of one run.
function(run_hash out)
  # --no-fault-status: standard error stays the process's own (qemu-user hangs
  # when a guest program dup2()s a pipe over it).
  execute_process(COMMAND ${ARGN} --quiet --no-fault-status --hash --frames ${frames} --input ${INPUT} ${IMAGE}
                  OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr RESULT_VARIABLE status)
  string(REGEX MATCH "hash: video [0-9a-f]+ audio [0-9a-f]+" line "${stdout}")
  if(NOT status EQUAL 0 OR NOT line)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${status}):\n${stdout}${stderr}")
  endif()
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

set(ENV{TAVIK_FIXED_TIME} ${pinned})
if(REFERENCE)
  set(ref_image ${REFERENCE}/samples/demo.pfi)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${IMAGE} ${ref_image} RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "this build's tavik-as assembled ${IMAGE} unlike the reference ${ref_image}")
  endif()
  run_hash(here ${emulator} ${RUN} --core ${CORE})
  run_hash(there ${REFERENCE}/tavik-run --core ${REFERENCE}/tavik_libretro.so)
  message(STATUS "this build: ${here}")
  message(STATUS "reference:  ${there}")
  if(NOT here STREQUAL there)
    message(FATAL_ERROR "the run differs from the reference build's")
  endif()
else()
  set(ENV{TZ} UTC)
  run_hash(utc ${emulator} ${RUN} --core ${CORE})
  set(ENV{TZ} Pacific/Kiritimati)
  run_hash(plus14 ${emulator} ${RUN} --core ${CORE})
  set(ENV{TAVIK_FIXED_TIME} 2031-07-04T08:15:00)
  run_hash(other ${emulator} ${RUN} --core ${CORE})
  message(STATUS "UTC:               ${utc}")
  message(STATUS "UTC+14:            ${plus14}")
  message(STATUS "another pinned time: ${other}")
  if(NOT utc STREQUAL plus14)
    message(FATAL_ERROR "with the clock pinned, the run still depends on the host's time zone")
  endif()
  string(REGEX MATCH "video [0-9a-f]+" video_utc "${utc}")
  string(REGEX MATCH "video [0-9a-f]+" video_other "${other}")
  if(video_utc STREQUAL video_other)
    message(FATAL_ERROR "the pinned time does not show in the pictures: the check would not see the clock")
  endif()
endif()
