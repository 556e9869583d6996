# The build API of the tree: one function per kind of target, explicit
# source lists, declared dependencies and a tier for every library.
#
# Tiers, lowest first; a target may depend on its own tier and the ones
# below, never on a higher one:
#   0  platform      platform/neb, platform/kel
#   1  toolkit       toolkit/<library> and the panel widgets library
#   2  shared        src/libs/shared
#   3  libs          src/libs/script_engine, ui_tools, designer_tools, hexlang
#   4  programs      programs, plug-ins, Qt Designer plug-ins, program cores
#   5  tests         tests, benchmarks, fuzz harnesses and their support
#
# Every library is included by its folder name: a library in
# <parent>/<folder> puts <parent> on its users' include path, so its headers
# read <folder>/<header>.h at every include line. A shared library gets a
# generated export header <folder>/<target>_export.h with the macro
# <TARGET>_EXPORT, and hides every symbol it does not mark.

include(GenerateExportHeader)

set(TQL_TIER_NAMES platform toolkit shared libs programs tests)
set(TQL_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include)

# The installed layout, every folder relative to the install prefix, so that
# one set of rules serves `cmake --install <build> --prefix P` and the
# Debian packages (prefix /usr). The programs find what they need from
# their own folder: plug-ins in TQ_Plugins beside them, client packages in
# packages/Panor_remote/ beside them, translations in ../translations, the
# libraries in ../lib (a RUNPATH relative to the program). Qt Designer looks
# for collections in its own plug-in folder, which is taken relative to
# Qt's prefix: with the prefix /usr it is the folder Designer reads.
# The client packages a server offers are local data: installed with the
# prefix /usr (the Debian packages), the folder beside the programs is a
# link into the service's state folder; elsewhere it is an empty folder of
# the prefix. The panel's own update package is installed apart, in
# panel-update/, so no panel is offered the version it already runs.
set(TQL_INSTALL_SUITEDIR lib/tql)
set(TQL_INSTALL_BINDIR ${TQL_INSTALL_SUITEDIR}/bin)
set(TQL_INSTALL_LIBDIR ${TQL_INSTALL_SUITEDIR}/lib)
set(TQL_INSTALL_PLUGINDIR ${TQL_INSTALL_BINDIR}/TQ_Plugins)
set(TQL_INSTALL_PACKAGESDIR ${TQL_INSTALL_BINDIR}/packages/Panor_remote)
set(TQL_SYSTEM_PACKAGESDIR /var/lib/tql-server/packages/Panor_remote)
set(TQL_INSTALL_UPDATEDIR ${TQL_INSTALL_SUITEDIR}/panel-update)
set(TQL_INSTALL_MANDIR share/man/man1)
set(TQL_INSTALL_TRANSLATIONSDIR ${TQL_INSTALL_SUITEDIR}/translations)
set(TQL_INSTALL_DATADIR share/tql)
# Links in bin to the programs, for the shell's search path.
set(TQL_INSTALL_LINKDIR bin)
if(NOT DEFINED TQL_INSTALL_DESIGNERDIR)
  set(_tql_qt_prefix)
  set(_tql_qt_plugins)
  if(TARGET Qt5::qmake)
    get_target_property(_tql_qmake Qt5::qmake IMPORTED_LOCATION)
    execute_process(COMMAND ${_tql_qmake} -query QT_INSTALL_PREFIX OUTPUT_VARIABLE _tql_qt_prefix
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${_tql_qmake} -query QT_INSTALL_PLUGINS OUTPUT_VARIABLE _tql_qt_plugins
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(_tql_qt_prefix AND _tql_qt_plugins)
    file(RELATIVE_PATH _tql_qt_plugins_rel ${_tql_qt_prefix} ${_tql_qt_plugins})
  else()
    set(_tql_qt_plugins_rel lib/qt5/plugins)
  endif()
  set(TQL_INSTALL_DESIGNERDIR ${_tql_qt_plugins_rel}/designer CACHE STRING
      "Folder of the Qt Designer collections, relative to the install prefix")
endif()

# The RUNPATH that finds the suite's libraries from an installed file in
# <folder> (relative to the prefix): always through $ORIGIN, so the files
# work wherever the prefix lies and name no folder of the build.
function(_tql_origin_rpath out folder)
  file(RELATIVE_PATH rel /prefix/${folder} /prefix/${TQL_INSTALL_LIBDIR})
  if(rel STREQUAL "")
    set(${out} "$ORIGIN" PARENT_SCOPE)
  else()
    set(${out} "$ORIGIN/${rel}" PARENT_SCOPE)
  endif()
endfunction()

# Install rules of one target of the build API, once per target: tests,
# benchmarks, fuzz harnesses and static libraries are not installed.
# Programs also get a link in bin.
function(_tql_install target kind component)
  get_property(tier TARGET ${target} PROPERTY TQL_TIER)
  list(FIND TQL_TIER_NAMES tests tests_tier)
  if(tier EQUAL tests_tier OR component STREQUAL "")
    return()
  endif()
  if(kind STREQUAL program)
    set(folder ${TQL_INSTALL_BINDIR})
  elseif(kind STREQUAL library)
    set(folder ${TQL_INSTALL_LIBDIR})
  elseif(kind STREQUAL plugin)
    set(folder ${TQL_INSTALL_PLUGINDIR})
  else()
    set(folder ${TQL_INSTALL_DESIGNERDIR})
  endif()
  _tql_origin_rpath(rpath ${folder})
  set_property(GLOBAL APPEND PROPERTY TQL_INSTALLED_TARGETS ${target})
  set_property(TARGET ${target} PROPERTY TQL_INSTALL_COMPONENT ${component})
  if(kind STREQUAL designer)
    # Built with the RUNPATH of the build's folders; the installed copy gets
    # the one of the installed layout.
    get_target_property(build_rpath ${target} INSTALL_RPATH)
    install(TARGETS ${target} LIBRARY DESTINATION ${folder} COMPONENT ${component})
    install(CODE "file(RPATH_CHANGE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}/$<TARGET_FILE_NAME:${target}>\"
                  OLD_RPATH \"${build_rpath}\" NEW_RPATH \"${rpath}\")"
            COMPONENT ${component})
    return()
  endif()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
  # Shared libraries are not programs: no execute bits.
  install(TARGETS ${target}
    RUNTIME DESTINATION ${folder} COMPONENT ${component}
    LIBRARY DESTINATION ${folder} COMPONENT ${component}
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  if(kind STREQUAL program)
    tql_install_link(${TQL_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>
                     ${TQL_INSTALL_LINKDIR}/$<TARGET_FILE_NAME:${target}> ${component})
  endif()
endfunction()

# tql_install_link(<target path> <link path> <component>): a relative
# symbolic link, both paths relative to the install prefix.
function(tql_install_link to link component)
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${link}\")
    get_filename_component(dir \"\${link}\" DIRECTORY)
    get_filename_component(from \"/prefix/${link}\" DIRECTORY)
    file(RELATIVE_PATH rel \"\${from}\" \"/prefix/${to}\")
    file(MAKE_DIRECTORY \"\${dir}\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK \"\${rel}\" \"\${link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/${link}\")"
    COMPONENT ${component})
endfunction()

function(_tql_tier_index out tier)
  if(tier MATCHES "^[0-9]+$")
    set(index ${tier})
  else()
    list(FIND TQL_TIER_NAMES ${tier} index)
  endif()
  list(LENGTH TQL_TIER_NAMES count)
  if(index LESS 0 OR NOT index LESS count)
    message(FATAL_ERROR "Unknown tier '${tier}'; the tiers are ${TQL_TIER_NAMES} (0 to 5)")
  endif()
  set(${out} ${index} PARENT_SCOPE)
endfunction()

# Records a target's tier and declared dependencies; tql_check_tiers() checks
# them all once every folder is read, so folders may come in any order.
function(_tql_declare target tier)
  _tql_tier_index(index ${tier})
  set_property(TARGET ${target} PROPERTY TQL_TIER ${index})
  set_property(GLOBAL APPEND PROPERTY TQL_TARGETS ${target})
  set_property(TARGET ${target} PROPERTY TQL_DEPENDS ${ARGN})
  target_link_libraries(${target} PUBLIC ${ARGN})
endfunction()

# Users see the folder's parent; the target itself also sees its own folder,
# which the code uic and moc generate for it includes unrooted.
function(_tql_include_root target)
  get_filename_component(parent ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  target_include_directories(${target} PUBLIC ${parent} ${TQL_GENERATED_INCLUDE_DIR}
                             PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# tql_add_library(NAME <target> TIER <n|name> [SHARED|STATIC]
#                 SOURCES <files...> [DEPENDS <targets...>]
#                 [PRIVATE_DEPENDS <targets...>] [COMPONENT <package>])
# A shared library is installed in the suite's lib folder, in the common
# package unless COMPONENT names the one package that needs it.
function(tql_add_library)
  cmake_parse_arguments(ARG "SHARED;STATIC" "NAME;TIER;COMPONENT" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  if(NOT ARG_NAME OR "${ARG_TIER}" STREQUAL "" OR NOT ARG_SOURCES)
    message(FATAL_ERROR "tql_add_library needs NAME, TIER and SOURCES")
  endif()
  set(kind SHARED)
  if(ARG_STATIC)
    set(kind STATIC)
  endif()
  add_library(${ARG_NAME} ${kind} ${ARG_SOURCES})
  _tql_declare(${ARG_NAME} ${ARG_TIER} ${ARG_DEPENDS})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_PRIVATE_DEPENDS})
  set_property(TARGET ${ARG_NAME} APPEND PROPERTY TQL_DEPENDS ${ARG_PRIVATE_DEPENDS})
  _tql_include_root(${ARG_NAME})
  if(kind STREQUAL SHARED)
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    string(TOUPPER ${ARG_NAME} upper)
    generate_export_header(${ARG_NAME}
      BASE_NAME ${upper}
      EXPORT_FILE_NAME ${TQL_GENERATED_INCLUDE_DIR}/${folder}/${ARG_NAME}_export.h)
    set_target_properties(${ARG_NAME} PROPERTIES CXX_VISIBILITY_PRESET hidden)
    if(NOT ARG_COMPONENT)
      set(ARG_COMPONENT common)
    endif()
    _tql_install(${ARG_NAME} library ${ARG_COMPONENT})
  endif()
endfunction()

# tql_add_plugin(NAME <target> SOURCES <files...> [DEPENDS <targets...>]
#                [OUTPUT_DIRECTORY <dir>])
# One plug-in library: a module that declares its plug-in classes with
# TQL_PLUGIN and takes tql_shared from the program that loads it. It lands
# in the TQ_Plugins folder next to the programs unless another is given,
# and is installed in the TQ_Plugins folder beside the installed programs
# (the plug-ins package).
function(tql_add_plugin)
  cmake_parse_arguments(ARG "" "NAME;OUTPUT_DIRECTORY;TIER" "SOURCES;DEPENDS" ${ARGN})
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY ${TQL_PLUGIN_OUTPUT_DIRECTORY})
  endif()
  if("${ARG_TIER}" STREQUAL "")
    set(ARG_TIER programs)
  endif()
  add_library(${ARG_NAME} MODULE ${ARG_SOURCES})
  _tql_declare(${ARG_NAME} ${ARG_TIER} tql_shared ${ARG_DEPENDS})
  target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  set_target_properties(${ARG_NAME} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
    CXX_VISIBILITY_PRESET hidden)
  _tql_install(${ARG_NAME} plugin plugins)
endfunction()

# tql_add_designer_plugin(NAME <target> SOURCES <files...> DEPENDS <targets...>)
# One Qt Designer collection, next to the library whose widgets it lists;
# it lands in the designer folder of the build, where Qt Designer is pointed
# by QT_PLUGIN_PATH. It finds the libraries it links beside itself, in lib
# beside itself and in the lib folder two levels up (the build's lib from
# plugins/designer), and never relative to the working folder: a RUNPATH of
# exactly those three entries. Its metadata says release, as the installed
# Designer is, whatever the build type. It is installed in Qt Designer's
# plug-in folder (the designers package), with a RUNPATH that finds the
# installed libraries from there.
function(tql_add_designer_plugin)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPENDS" ${ARGN})
  find_package(Qt5 5.15 REQUIRED COMPONENTS Designer)
  # The widget plug-ins' common base is a header of the platform built into
  # each collection (the platform library itself does not link Designer).
  add_library(${ARG_NAME} MODULE ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/platform/kel/designerwidgetplugin.h)
  _tql_declare(${ARG_NAME} programs Qt5::Designer ${ARG_DEPENDS})
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/platform)
  set_target_properties(${ARG_NAME} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/plugins/designer
    CXX_VISIBILITY_PRESET hidden
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN:$ORIGIN/lib:$ORIGIN/../../lib")
  target_link_options(${ARG_NAME} PRIVATE -Wl,--enable-new-dtags)
  target_compile_definitions(${ARG_NAME} PRIVATE QT_NO_DEBUG)
  _tql_install(${ARG_NAME} designer designers)
endfunction()

# tql_add_program(NAME <target> SOURCES <files...> DEPENDS <targets...>
#                 [COMPONENT <package>])
# COMPONENT names the package the program is installed with (server,
# panel, designers), in the suite's program folder with a link in bin; a
# program without one (a build tool) is not installed.
function(tql_add_program)
  cmake_parse_arguments(ARG "" "NAME;TIER;COMPONENT" "SOURCES;DEPENDS" ${ARGN})
  if("${ARG_TIER}" STREQUAL "")
    set(ARG_TIER programs)
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  _tql_declare(${ARG_NAME} ${ARG_TIER} ${ARG_DEPENDS})
  _tql_install(${ARG_NAME} program "${ARG_COMPONENT}")
endfunction()

# Writes the resource collection <dir>/<name>.qrc of the given entries
# (file elements) and compiles it into the target as the resource unit
# <name>, anew whenever one of the files given after the entries changes;
# the resource check finds it through the target's TQL_RESOURCES.
function(_tql_generated_resource target dir name entries)
  set(qrc ${dir}/${name}.qrc)
  set(cpp ${dir}/qrc_${name}.cpp)
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${qrc}.in "<RCC><qresource prefix=\"/\">${entries}</qresource></RCC>\n")
  configure_file(${qrc}.in ${qrc} COPYONLY)
  add_custom_command(OUTPUT ${cpp}
    COMMAND Qt5::rcc --name ${name} ${qrc} -o ${cpp}
    DEPENDS ${qrc} ${ARGN}
    COMMENT "Compiling the resource ${name}")
  set_source_files_properties(${cpp} PROPERTIES GENERATED TRUE SKIP_AUTOMOC ON SKIP_AUTOUIC ON SKIP_AUTORCC ON)
  target_sources(${target} PRIVATE ${cpp})
  set_property(TARGET ${target} APPEND PROPERTY TQL_RESOURCES ${qrc})
endfunction()

# tql_add_block_model(TARGET <target> SOURCE <description> NAME <resource>
#                     [DEPENDS <files...>])
# The block model of a device type, written at build time by tql_blockmodel
# from its description (src/tools/tql_blockmodel), becomes the resource
# ":/<resource>" of the target: a resource file of its own called
# <target>_model, which the target's code initialises with
# Q_INIT_RESOURCE(<target>_model). DEPENDS names the pictures it draws.
function(tql_add_block_model)
  cmake_parse_arguments(ARG "" "TARGET;SOURCE;NAME" "DEPENDS" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_SOURCE OR NOT ARG_NAME)
    message(FATAL_ERROR "tql_add_block_model needs TARGET, SOURCE and NAME")
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}_model)
  set(model ${dir}/${ARG_NAME})
  get_filename_component(source ${ARG_SOURCE} ABSOLUTE)
  add_custom_command(OUTPUT ${model}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:tql_blockmodel> ${source} ${model}
    DEPENDS tql_blockmodel ${source} ${ARG_DEPENDS}
    COMMENT "Writing the block model ${ARG_NAME}")
  _tql_generated_resource(${ARG_TARGET} ${dir} ${ARG_TARGET}_model
                          "<file alias=\"${ARG_NAME}\">${model}</file>" ${model})
endfunction()

# tql_add_icons(TARGET <target> NAME <resource> SOURCES <pictures.svg...>)
# Pictures of a target drawn at build time by tql_iconrender
# (src/tools/tql_iconrender) from their SVG sources, at the size each
# source gives: <name>.svg becomes the resource ":/icons/<name>.png" of the
# target, in a resource file of its own called <resource>. A static
# library's code initialises it with Q_INIT_RESOURCE(<resource>); shared
# libraries and programs register it by themselves.
function(tql_add_icons)
  cmake_parse_arguments(ARG "" "TARGET;NAME" "SOURCES" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_NAME OR NOT ARG_SOURCES)
    message(FATAL_ERROR "tql_add_icons needs TARGET, NAME and SOURCES")
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME})
  set(svgs)
  set(pngs)
  set(entries)
  foreach(src ${ARG_SOURCES})
    get_filename_component(svg ${src} ABSOLUTE)
    get_filename_component(name ${src} NAME_WLE)
    list(APPEND svgs ${svg})
    list(APPEND pngs ${dir}/icons/${name}.png)
    string(APPEND entries "<file alias=\"icons/${name}.png\">${dir}/icons/${name}.png</file>")
  endforeach()
  file(MAKE_DIRECTORY ${dir}/icons)
  add_custom_command(OUTPUT ${pngs}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:tql_iconrender> ${dir}/icons ${svgs}
    DEPENDS tql_iconrender ${svgs}
    COMMENT "Drawing the pictures of ${ARG_NAME}")
  _tql_generated_resource(${ARG_TARGET} ${dir} ${ARG_NAME} "${entries}" ${pngs})
endfunction()

# tql_write_resource_manifest(<file>)
# What the resource check (tests/auto/cmake/tst_resources.cpp) reads: for
# every target of the product (tiers platform to programs) its source
# files, its resource collections (listed .qrc files and the generated ones
# of tql_add_block_model and tql_add_icons) and the targets it links, one
# "<kind> <value>" line each after its "target <name>" line. Called once
# every folder is read.
function(tql_write_resource_manifest file)
  get_property(targets GLOBAL PROPERTY TQL_TARGETS)
  set(text)
  foreach(target ${targets})
    get_property(tier TARGET ${target} PROPERTY TQL_TIER)
    if(tier GREATER 4)
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    string(APPEND text "target ${target}\n")
    foreach(src ${sources})
      if(src MATCHES "^\\$<")
        continue()
      endif()
      if(NOT IS_ABSOLUTE ${src})
        set(src ${dir}/${src})
      endif()
      if(src MATCHES "\\.qrc$")
        string(APPEND text "resources ${src}\n")
      elseif(src MATCHES "\\.(cpp|h|ui)$" AND EXISTS ${src})
        string(APPEND text "source ${src}\n")
      endif()
    endforeach()
    get_property(generated TARGET ${target} PROPERTY TQL_RESOURCES)
    foreach(qrc ${generated})
      string(APPEND text "resources ${qrc}\n")
    endforeach()
    get_property(depends TARGET ${target} PROPERTY TQL_DEPENDS)
    foreach(dep ${depends})
      if(TARGET ${dep})
        get_property(dep_tier TARGET ${dep} PROPERTY TQL_TIER)
        if(NOT "${dep_tier}" STREQUAL "")
          string(APPEND text "link ${dep}\n")
        endif()
      endif()
    endforeach()
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT "${text}")
endfunction()

# tql_add_translations(NAME <target> FILES <.ts files...> [OUTPUT_DIRECTORY <dir>])
# Compiles the translation sources with lrelease into ".qm" files of the
# same name (tql_panor_de.ts gives tql_panor_de.qm), by default into the
# build's translations folder, beside bin, where the programs load them
# (KEL::loadTranslations), and installs those in the translations folder
# beside the installed program folder (the common package). A target
# without files compiles nothing.
function(tql_add_translations)
  cmake_parse_arguments(ARG "" "NAME;OUTPUT_DIRECTORY" "FILES" ${ARGN})
  if(NOT ARG_NAME)
    message(FATAL_ERROR "tql_add_translations needs NAME")
  endif()
  # Only the programs' own translations are installed; tests compile theirs
  # elsewhere.
  set(installed OFF)
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/translations)
    set(installed ON)
  endif()
  set(qm_files)
  if(ARG_FILES)
    find_package(Qt5LinguistTools 5.15 REQUIRED)
    set_source_files_properties(${ARG_FILES} PROPERTIES OUTPUT_LOCATION ${ARG_OUTPUT_DIRECTORY})
    qt5_add_translation(qm_files ${ARG_FILES})
    if(installed)
      install(FILES ${qm_files} DESTINATION ${TQL_INSTALL_TRANSLATIONSDIR} COMPONENT common)
    endif()
  endif()
  add_custom_target(${ARG_NAME} ALL DEPENDS ${qm_files})
endfunction()

# Refuses the configuration when a target depends on one of a higher tier,
# naming both.
function(tql_check_tiers)
  get_property(targets GLOBAL PROPERTY TQL_TARGETS)
  foreach(target ${targets})
    get_property(tier TARGET ${target} PROPERTY TQL_TIER)
    get_property(depends TARGET ${target} PROPERTY TQL_DEPENDS)
    foreach(dep ${depends})
      if(NOT TARGET ${dep})
        continue()
      endif()
      get_property(dep_tier TARGET ${dep} PROPERTY TQL_TIER)
      if(NOT "${dep_tier}" STREQUAL "" AND dep_tier GREATER tier)
        list(GET TQL_TIER_NAMES ${tier} tier_name)
        list(GET TQL_TIER_NAMES ${dep_tier} dep_tier_name)
        message(FATAL_ERROR
          "${target} (tier ${tier_name}) may not depend on ${dep} (tier ${dep_tier_name}): "
          "a lower tier never uses a higher one")
      endif()
    endforeach()
  endforeach()
endfunction()
