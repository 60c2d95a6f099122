# How a library shows its dialogs: on Linux through the dialog program, with
# the library's end of the conversation (RemoteDialogs.cc) in an archive of
# its own, `remote`, which the program links as well; on Windows through a
# UI module, in-process. `ui` is the library's folder of dialog sources.
function(varno_library_dialogs core remote ui)
  if(WIN32)
    target_sources(${core} PRIVATE ${ui}/ModuleDialogs.cc)
  else()
    add_library(${remote} STATIC ${ui}/RemoteDialogs.cc)
    target_link_libraries(${remote} PUBLIC common_ui)
    target_sources(${core} PRIVATE ${ui}/ProgramDialogs.cc)
    target_link_libraries(${core} PUBLIC ${remote})
  endif()
endfunction()
