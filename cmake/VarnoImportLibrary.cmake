# The import library of a 32-bit Windows DLL whose stdcall exports lose their
# "@N" (--kill-at: a HIS looks them up by the plain names). The linker's own
# import library names the functions without "@N" as well, while a 32-bit
# caller compiled with the header refers to "business_handle@16": so it is
# made again by dlltool from the linker's export list, the decorated names
# kept for the caller to link against and the plain ones for the DLL.
#
# Included, it defines varno_stdcall_import_library(TARGET); run with -P, it
# is the step after the link (DEF, DLL, IMPLIB and DLLTOOL given).

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ ${DEF} exports)
  # "    business_handle = business_handle@16 @1" -> "    business_handle@16 @1"
  string(REGEX REPLACE "([ \t]+)[A-Za-z_0-9]+ = ([A-Za-z_0-9]+@[0-9]+)" "\\1\\2"
         exports "${exports}")
  set(decorated ${DEF}.decorated)
  file(WRITE ${decorated} "${exports}")
  execute_process(
    COMMAND ${DLLTOOL} --kill-at --input-def ${decorated} --dllname ${DLL}
            --output-lib ${IMPLIB}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dlltool could not make ${IMPLIB}")
  endif()
  return()
endif()

function(varno_stdcall_import_library target)
  if(NOT WIN32 OR NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
    return()
  endif()
  set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}-exports.def)
  target_link_options(${target} PRIVATE -Wl,--output-def,${def})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DDEF=${def} -DDLL=$<TARGET_FILE_NAME:${target}>
            -DIMPLIB=$<TARGET_LINKER_FILE:${target}> -DDLLTOOL=${CMAKE_DLLTOOL}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    VERBATIM)
endfunction()
