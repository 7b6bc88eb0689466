# Whether the build derives the engine again after a table edit: in the build graph that
# Ninja runs, the step writing the shipped engine must have the engine writer as an input
# (not merely as something built first), and the writer must be built from the tables. A
# step without that input would keep an old engine after an incremental build.
#
# cmake -DNINJA=<ninja> -DBUILD_DIR=<build tree> -DGENERATOR=<CMAKE_GENERATOR>
#       -DENGINE=<shipped engine> -DWRITER=<writer> -DTABLES=<rules.cpp> -P engine_build_test.cmake
# Every path absolute.
cmake_minimum_required(VERSION 3.25)
if(NOT GENERATOR STREQUAL "Ninja")
  message("skipped: the build graph is read with Ninja, and this build uses ${GENERATOR}")
  return()
endif()
# The graph names what the build makes by its path in the build tree.
file(RELATIVE_PATH ENGINE ${BUILD_DIR} ${ENGINE})
file(RELATIVE_PATH WRITER ${BUILD_DIR} ${WRITER})

# The inputs that make `nodes` out of date when they change: explicit and implicit ones,
# not the order-only ones after "||". Sets <out> to them, as the graph names them.
function(inputs_that_rebuild nodes out)
  execute_process(COMMAND ${NINJA} -C ${BUILD_DIR} -t query ${nodes} OUTPUT_VARIABLE listing
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "ninja -t query ${nodes} failed")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(inputs "")
  set(in_inputs FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^  input: ")
      set(in_inputs TRUE)
    elseif(NOT line MATCHES "^    ")
      set(in_inputs FALSE)
    elseif(in_inputs AND NOT line MATCHES "^    \\|\\| ")
      string(REGEX REPLACE "^    (\\| )?" "" input "${line}")
      list(APPEND inputs "${input}")
    endif()
  endforeach()
  set(${out} "${inputs}" PARENT_SCOPE)
endfunction()

inputs_that_rebuild("${ENGINE}" engine_inputs)
if(NOT WRITER IN_LIST engine_inputs)
  message(FATAL_ERROR "${ENGINE} is not written again when ${WRITER} changes; "
                      "it is rebuilt only from: ${engine_inputs}")
endif()

# From the writer down, a level of the graph at a time, until the tables are met.
set(level "${WRITER}")
set(seen "${WRITER}")
foreach(depth RANGE 1 8)
  inputs_that_rebuild("${level}" below)
  if(TABLES IN_LIST below)
    message("${ENGINE} is written again when ${WRITER} or ${TABLES} changes")
    return()
  endif()
  list(REMOVE_ITEM below ${seen})
  list(REMOVE_DUPLICATES below)
  if(NOT below)
    break()
  endif()
  list(APPEND seen ${below})
  set(level "${below}")
endforeach()
message(FATAL_ERROR "${WRITER} is not built again when ${TABLES} changes")
