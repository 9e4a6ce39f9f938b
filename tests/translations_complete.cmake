# Every message the grader passes through tr() has an Italian translation
# in po/it.po: the messages are gathered from the sources with xgettext
# and compared with the catalog by msgcmp, which fails on any that is
# missing or untranslated.
#
#   cmake -DXGETTEXT=... -DMSGCMP=... -DSOURCE_DIR=... -DWORK=... -P translations_complete.cmake
file(GLOB sources ${SOURCE_DIR}/grade/*.cpp)
set(pot ${WORK}/tavex-grade.pot)
execute_process(
  COMMAND ${XGETTEXT} --language=C++ --from-code=UTF-8 --keyword=tr --output=${pot} ${sources}
  RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "xgettext failed: ${err}")
endif()
execute_process(COMMAND ${MSGCMP} ${SOURCE_DIR}/po/it.po ${pot}
  RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "po/it.po lacks translations of the grader's messages:\n${err}")
endif()
