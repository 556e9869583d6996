# tql_add_tests(LIBS <targets...> [SOURCES <extra sources...>])
# Adds one QtTest executable and one CTest case per tst_*.cpp file of the
# calling folder, so a new test file needs no CMake edit. Every test links
# the test-support library (tests/auto/common).
function(tql_add_tests)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    tql_add_test(${name} SOURCES ${src} ${ARG_SOURCES} LIBS ${ARG_LIBS})
  endforeach()
endfunction()

# tql_add_test(<name> SOURCES <files...> LIBS <targets...>)
function(tql_add_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests/auto ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  set(target "${prefix}_${name}")
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE Qt5::Test tql_test_support ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${rel}/${name} COMMAND ${target}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set_tests_properties(${rel}/${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TQL_TEST_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR};TQL_BINARY_DIR=${CMAKE_BINARY_DIR}"
    TIMEOUT 300)
endfunction()
