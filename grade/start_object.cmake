# The C library's start as one object, linked once here so that each
# judge's link has little left to do:
#
#   cmake -DCC=... -DOBJCOPY=... -DOUT=dir -P start_object.cmake
#
# writes into dir:
#   libtavex_start.o       crt1.o, crti.o and crtbeginT.o with every member
#                          of libgcc.a, libgcc_eh.a and libc.a that they
#                          need, as one relocatable object, each of its
#                          definitions made weak: a routine that defines a
#                          name of the C library (strlen, malloc) has it
#                          used, as a static link without it would
#   crtend.o, crtn.o       the ends, which a judge's link puts last
#   libtavex_start.stamp   each file it was made from: path, size and
#                          modification time, a line each, tab-separated
# The grader uses the object only while each of those files is as the
# stamp says (no upgrade of the C library since); else, and when this
# compiler has none of them, the stamp is empty and the judges are linked
# as they would be without it.
set(start_names crt1.o crti.o crtbeginT.o crtend.o crtn.o libgcc.a libgcc_eh.a libc.a)
set(stamp "")
set(found ON)
foreach(name IN LISTS start_names)
  execute_process(COMMAND ${CC} -print-file-name=${name}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    set(found OFF)
    break()
  endif()
  file(REAL_PATH "${path}" path)
  set(path_${name} "${path}")
  file(SIZE "${path}" size)
  file(TIMESTAMP "${path}" mtime "%s" UTC)
  string(APPEND stamp "${path}\t${size}\t${mtime}\n")
endforeach()

file(MAKE_DIRECTORY ${OUT})
file(REMOVE ${OUT}/libtavex_start.o ${OUT}/crtend.o ${OUT}/crtn.o)
if(found)
  execute_process(
    COMMAND ${CC} -r -nostdlib -fuse-ld=bfd -o ${OUT}/libtavex_start.o.tmp ${path_crt1.o} ${path_crti.o}
            ${path_crtbeginT.o} -Wl,--start-group ${path_libgcc.a} ${path_libgcc_eh.a}
            ${path_libc.a} -Wl,--end-group
    RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    execute_process(COMMAND ${OBJCOPY} --weaken ${OUT}/libtavex_start.o.tmp
                            ${OUT}/libtavex_start.o RESULT_VARIABLE rc)
  endif()
  file(REMOVE ${OUT}/libtavex_start.o.tmp)
  if(rc EQUAL 0)
    file(COPY_FILE ${path_crtend.o} ${OUT}/crtend.o)
    file(COPY_FILE ${path_crtn.o} ${OUT}/crtn.o)
  else()
    message(WARNING "the C library's start could not be linked: judges are linked without it")
    file(REMOVE ${OUT}/libtavex_start.o)
    set(stamp "")
  endif()
else()
  set(stamp "")
endif()
file(WRITE ${OUT}/libtavex_start.stamp "${stamp}")
