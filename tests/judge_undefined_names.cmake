# cmake -DNM=<nm> -DLIBRARY=<libtavex_judge.a> -P judge_undefined_names.cmake
#
# Fails unless the one name the judge's objects leave undefined is check:
# any other would be bound at link time to whatever the routine, or the C
# or C++ library, defines under it.
execute_process(COMMAND ${NM} -u ${LIBRARY}
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} -u ${LIBRARY} failed (${status}): ${errors}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
  # "                 U name"; the archive's member headers end with ':'.
  if(line MATCHES "^[ \t]*[Uvw][ \t]+([^ \t]+)$")
    list(APPEND names ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT names STREQUAL "check")
  message(FATAL_ERROR "the judge's objects leave undefined: ${names} (only check may be)")
endif()
message(STATUS "the judge's objects leave only check undefined")
