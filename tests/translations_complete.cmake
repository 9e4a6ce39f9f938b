# Every message the grader passes through tr() has an Italian translation
# in po/it.po: the messages are gathered from the sources with xgettext
# and compared with the catalog by msgcmp, which fails on any that is
# missing or untranslated. The messages are those passed to tr(), the
# singular and plural of trn(), and those marked where they are written
# (tr_noop() in a table, reason_text() beside the move rule).
#
#   cmake -DXGETTEXT=... -DMSGCMP=... -DSOURCE_DIR=... -DWORK=... -P translations_complete.cmake
file(GLOB sources ${SOURCE_DIR}/grade/*.cpp ${SOURCE_DIR}/grade/*.h)
list(APPEND sources ${SOURCE_DIR}/move_reason.h)
set(pot ${WORK}/tavex-grade.pot)
execute_process(
  COMMAND ${XGETTEXT} --language=C++ --from-code=UTF-8 --keyword=tr --keyword=trn:1,2 --keyword=tr_noop
          --keyword=reason_text --output=${pot} ${sources}
  RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "xgettext failed: ${err}")
endif()
execute_process(COMMAND ${MSGCMP} ${SOURCE_DIR}/po/it.po ${pot}
  RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "po/it.po lacks translations of the grader's messages:\n${err}")
endif()
