# cmake -DBUILD_DIR=<build> -DSTAGE=<scratch folder> -DSUITE_DIR=<lib/tql>
#       -DNAME=<TQL_Panor_...> -DOUTPUT=<file.tar.gz> -P TqlPanelPackage.cmake
#
# Writes the panel's update package: the panel and the common package as
# they install (stripped), the suite's folder of that install renamed NAME
# with the libraries the panel does not load left out, packed as a
# gzip-compressed tar. The same files give the same bytes: names sorted,
# owner and group root, every time SOURCE_DATE_EPOCH (0 without it), and
# no name or time in the gzip header. Written beside OUTPUT and renamed, so
# a server never reads half a file.
cmake_minimum_required(VERSION 3.18)
foreach(var BUILD_DIR STAGE SUITE_DIR NAME OUTPUT)
  if(NOT ${var})
    message(FATAL_ERROR "TqlPanelPackage.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${STAGE})
foreach(component common panel)
  execute_process(
    COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component ${component} --prefix ${STAGE}/prefix --strip
    OUTPUT_QUIET
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "installing the ${component} component into ${STAGE} failed")
  endif()
endforeach()
file(RENAME ${STAGE}/prefix/${SUITE_DIR} ${STAGE}/${NAME})
# Only the libraries the panel loads (through its RUNPATH, from its own
# lib folder), not every one of the common package.
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES ${STAGE}/${NAME}/bin/TQL_Panor
  RESOLVED_DEPENDENCIES_VAR resolved)
set(needed)
foreach(path ${resolved})
  get_filename_component(path ${path} REALPATH)
  list(APPEND needed ${path})
endforeach()
file(GLOB libraries ${STAGE}/${NAME}/lib/*)
foreach(library ${libraries})
  get_filename_component(real ${library} REALPATH)
  if(NOT real IN_LIST needed)
    file(REMOVE ${library})
  endif()
endforeach()
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
# GNU tar and gzip (both essential on Debian): CMake's own tar writes the
# builder's owner and the time of packing into the gzip header.
find_program(TAR tar REQUIRED)
find_program(GZIP gzip REQUIRED)
set(epoch 0)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
endif()
execute_process(COMMAND ${TAR} --create --format=gnu --sort=name --mtime=@${epoch} --owner=0 --group=0
                        --numeric-owner --mode=go-w --file=- ${NAME}
                COMMAND ${GZIP} -9n
                WORKING_DIRECTORY ${STAGE} OUTPUT_FILE ${OUTPUT}.part RESULTS_VARIABLE results)
if(NOT results STREQUAL "0;0")
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "packing ${OUTPUT} failed (${results})")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
file(REMOVE_RECURSE ${STAGE})
