# cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DSOLUTION=... -DEXPECT=REGEX
#       -DC_COMPILER=... -DCXX_COMPILER=... -P grading_fails.cmake
#
# Grades SOLUTION as a user does, in a fresh build tree BINARY_DIR, and
# requires that configuring works, that building the program fails, and
# that the compiler's or linker's own message, matching EXPECT, is shown.
file(REMOVE_RECURSE "${BINARY_DIR}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BINARY_DIR}"
          "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
          "-DTAVEX_SOLUTION=${SOLUTION}" -DTAVEX_BUILD_TESTS=OFF
  RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring with ${SOLUTION} failed:\n${out}")
endif()
execute_process(
  COMMAND "${CMAKE_COMMAND}" --build "${BINARY_DIR}" --target tavex
  RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(built EQUAL 0)
  message(FATAL_ERROR "building with ${SOLUTION} succeeded, it must fail")
endif()
if(NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "the build failed without the message '${EXPECT}':\n${out}")
endif()
message(STATUS "the build failed as it must, saying:\n${out}")
file(REMOVE_RECURSE "${BINARY_DIR}")
