# cmake -DNM=<nm> -DLIBRARY=<libtavex_judge.a> -P judge_undefined_names.cmake
#
# Fails unless the one name the judge's objects leave undefined is check,
# and the only names they define for others to see are main and
# is_valid_move: any other undefined name would be bound at link time to
# whatever the routine, or the C or C++ library, defines under it, and a
# routine could stand in for any other defined name that is weak or
# shared (an inline function, an inline variable).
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

execute_process(COMMAND ${NM} -g --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} -g --defined-only ${LIBRARY} failed (${status}): ${errors}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
  # "0000000000000000 T name"
  if(line MATCHES "^[0-9a-fA-F]+[ \t]+[A-Za-z][ \t]+([^ \t]+)$")
    list(APPEND names ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT names)
if(NOT names STREQUAL "is_valid_move;main")
  message(FATAL_ERROR "the judge's objects define for others: ${names} (only is_valid_move and main may)")
endif()
message(STATUS "the judge's objects define only is_valid_move and main for others")
