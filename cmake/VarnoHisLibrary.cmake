# varno_his_library(TARGET OUTPUT_NAME name CORE archive MAP file SOURCES ...)
#
# A library a HIS loads: its exports over the core archive, everything built
# hidden and the archives' symbols kept local, so that the HIS sees only the
# exports (the version script MAP on Linux; on Windows the export mark, and
# for 32-bit stdcall the exports' plain names). A host project includes the
# public header by the same name in this tree as from the installed package.

include(${CMAKE_CURRENT_LIST_DIR}/VarnoImportLibrary.cmake)

function(varno_his_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_NAME;CORE;MAP" "SOURCES")
  add_library(${target} SHARED ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_CORE})
  if(WIN32)
    target_link_options(${target} PRIVATE ${VARNO_DLL_LINK_OPTIONS})
    varno_stdcall_import_library(${target})
    set_target_properties(${target} PROPERTIES
      PREFIX ""
      OUTPUT_NAME ${arg_OUTPUT_NAME}
      VERSION ${PROJECT_VERSION})
  else()
    target_link_options(${target} PRIVATE
      -Wl,--no-undefined -Wl,--exclude-libs,ALL
      -Wl,--version-script=${arg_MAP})
    set_target_properties(${target} PROPERTIES
      OUTPUT_NAME ${arg_OUTPUT_NAME}
      VERSION ${PROJECT_VERSION}
      SOVERSION ${VARNO_SOVERSION}
      LINK_DEPENDS ${arg_MAP})
  endif()
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endfunction()
