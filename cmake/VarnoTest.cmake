# The test programs' declaration, with their labels.

# Labels pick parts of the suite (`ctest -L e2e`, `-LE display`): the room
# the test lives in (common, standard, certificate, ...), "e2e" for the
# end-to-end programs, "display" for those that need a virtual X display.
function(varno_test_labels out name)
  file(RELATIVE_PATH where ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" room "${where}")
  if(room STREQUAL "")
    set(room support)
  endif()
  set(labels ${room})
  if(name MATCHES "e2e")
    list(APPEND labels e2e)
  endif()
  set(${out} ${labels} PARENT_SCOPE)
endfunction()

# Sets `out` to TRUE when `target` links a Qt library, itself or through the
# libraries it links.
function(varno_links_qt target out)
  set(pending ${target})
  set(seen)
  set(result FALSE)
  while(pending)
    list(POP_FRONT pending item)
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(item MATCHES "^Qt[0-9]*::")
      set(result TRUE)
      break()
    endif()
    if(NOT TARGET ${item})
      continue()
    endif()
    set(links)
    get_target_property(imported ${item} IMPORTED)
    if(NOT imported)
      get_target_property(direct ${item} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link ${links})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(NOT link MATCHES "^\\$<")
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Adds the label "qt" to the tests of program `target` when it links Qt:
# ThreadSanitizer's run leaves them out, as Qt is not built with it and
# would report what it cannot see. Called when the directory that declared
# them is done, when every library it links is known.
function(varno_label_qt_tests target)
  varno_links_qt(${target} links_qt)
  if(links_qt)
    foreach(test ${ARGN})
      set_property(TEST ${test} APPEND PROPERTY LABELS qt)
    endforeach()
  endif()
endfunction()

# varno_test(NAME SOURCES ... LIBS ... [LOCALES loc ...] [TIMEOUT s])
# One GoogleTest program, run once per locale (the HIS boundary depends on the
# process locale, so text-sensitive suites run under GBK and under UTF-8).
# The native suite (tests/) and the Windows one (tests/windows/) share it.
function(varno_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LOCALES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    VARNO_BIN_DIR="${PROJECT_BINARY_DIR}/bin"
    VARNO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VARNO_FIXTURE_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  if(NOT T_LOCALES)
    set(T_LOCALES zh_CN.GBK)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  varno_test_labels(labels ${name})
  if("test_display" IN_LIST T_LIBS)
    list(APPEND labels display)
  endif()
  # A Windows process takes its code page from the system, not from the
  # environment, so one run there. Wine makes the system's ANSI code page
  # that of the Unix locale it starts under: the first locale gives the page
  # of a Chinese Windows (936 for zh_CN).
  if(WIN32)
    list(GET T_LOCALES 0 loc)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "LC_ALL=${loc};LANG=${loc}"
      TIMEOUT ${T_TIMEOUT}
      LABELS "${labels};windows")
    return()
  endif()
  set(tests)
  foreach(loc ${T_LOCALES})
    string(REGEX REPLACE "[^A-Za-z0-9]" "_" suffix ${loc})
    add_test(NAME ${name}.${suffix} COMMAND ${name})
    set_tests_properties(${name}.${suffix} PROPERTIES
      ENVIRONMENT "LC_ALL=${loc};LANG=${loc}"
      TIMEOUT ${T_TIMEOUT}
      LABELS "${labels}")
    list(APPEND tests ${name}.${suffix})
  endforeach()
  cmake_language(EVAL CODE
    "cmake_language(DEFER CALL varno_label_qt_tests ${name} ${tests})")
endfunction()

