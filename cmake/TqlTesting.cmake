# tql_add_tests(LIBS <targets...> [SOURCES <extra sources...>] [GL <tst files...>])
# Adds one QtTest executable and one CTest case per tst_*.cpp file of the
# calling folder, so a new test file needs no CMake edit. Every test links
# the test-support library (tests/auto/common). The files named after GL
# draw with OpenGL and run on an X server of their own (tql_add_test GL).
function(tql_add_tests)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES;GL" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    get_filename_component(file ${src} NAME)
    if(file IN_LIST ARG_GL)
      tql_add_test(${name} GL SOURCES ${src} ${ARG_SOURCES} LIBS ${ARG_LIBS})
    else()
      tql_add_test(${name} SOURCES ${src} ${ARG_SOURCES} LIBS ${ARG_LIBS})
    endif()
  endforeach()
endfunction()

# tql_add_test(<name> [GL] SOURCES <files...> LIBS <targets...>)
# GL: the test needs an OpenGL context. The offscreen platform has none
# here, so it runs under xvfb-run on a display of its own (-a: the first
# free one) on the xcb platform, drawn by Mesa's llvmpipe with a fixed
# number of rasteriser threads; the GL tests take turns at starting their
# servers, as xvfb-run's choice of display is not atomic. In sanitized
# builds (scripts/test-sanitize) these tests check no leaks: llvmpipe
# compiles shaders with LLVM, whose registration of the code it made leaves
# blocks no unwinder can name; the offscreen tests check leaks of the same
# code.
function(tql_add_test name)
  cmake_parse_arguments(ARG "GL" "" "LIBS;SOURCES" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests/auto ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  set(target "${prefix}_${name}")
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE Qt5::Test tql_test_support ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(environment "TQL_TEST_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR};TQL_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(TQL_SANITIZE OR TQL_FUZZ)
    # A report ends the program (so the test fails) with its stack; leaks
    # of the libraries the suite only uses are skipped (tests/auto/lsan.supp).
    # Allocation stacks are taken the fast way: the slow unwinder would see
    # through Qt's frames (built without frame pointers), but costs a DWARF
    # walk per allocation, twenty times the run time of a test that makes
    # TLS connections, and more than the tests' deadlines allow.
    set(environment "${environment};LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/auto/lsan.supp:print_suppressions=0")
    set(environment "${environment};ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=1")
    set(environment "${environment};UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    # Libraries stay mapped until the leak check (tests/auto/common/
    # keepmapped.c), in the programs the test starts too.
    set(environment "${environment};LD_PRELOAD=$<TARGET_FILE:tql_keep_mapped>")
    add_dependencies(${target} tql_keep_mapped)
  endif()
  if(ARG_GL)
    add_test(NAME ${rel}/${name}
             COMMAND xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" $<TARGET_FILE:${target}>
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set_tests_properties(${rel}/${name} PROPERTIES
      ENVIRONMENT "${environment};QT_QPA_PLATFORM=xcb;LIBGL_ALWAYS_SOFTWARE=1;LP_NUM_THREADS=2;ASAN_OPTIONS=fast_unwind_on_malloc=1:detect_leaks=0"
      RESOURCE_LOCK xvfb_run
      TIMEOUT 300)
  else()
    add_test(NAME ${rel}/${name} COMMAND ${target}
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set_tests_properties(${rel}/${name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${environment}"
      TIMEOUT 300)
  endif()
endfunction()

