# library.cmake - the library glyph_atlas (static and shared) over the tool's
# modules, its installation (headers, libraries, CMake package, pkg-config
# file, the tool and its manual page) and its Debian package.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The API's own sources, compiled once for both libraries; the modules'
# objects are taken from their targets as they are.
add_library(glyph_atlas_api OBJECT library/glyph_atlas.cpp library/dynamic_atlas.cpp)
target_include_directories(glyph_atlas_api PUBLIC
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include> $<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/include>
  PRIVATE library)
target_link_libraries(glyph_atlas_api PRIVATE glyph_atlas_core glyph_atlas_draw)
set(GA_LIBRARY_OBJECTS
  $<TARGET_OBJECTS:glyph_atlas_api> $<TARGET_OBJECTS:glyph_atlas_core>
  $<TARGET_OBJECTS:glyph_atlas_draw> $<TARGET_OBJECTS:glyph_atlas_shape>
  $<TARGET_OBJECTS:glyph_atlas_escape> $<TARGET_OBJECTS:tr_font> $<TARGET_OBJECTS:tr_sfnt>
  $<TARGET_OBJECTS:tr_core>)
# Only the API is visible from the shared library: the modules' names
# (font_load, cache_init, ...) stay inside it.
foreach(t glyph_atlas_api glyph_atlas_core glyph_atlas_draw glyph_atlas_shape glyph_atlas_escape tr_font
         tr_sfnt tr_core)
  set_target_properties(${t} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endforeach()

set(GA_PUBLIC_INCLUDES
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include> $<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

add_library(glyph_atlas_shared SHARED ${GA_LIBRARY_OBJECTS})
set_target_properties(glyph_atlas_shared PROPERTIES OUTPUT_NAME glyph_atlas EXPORT_NAME glyph_atlas
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
target_include_directories(glyph_atlas_shared INTERFACE ${GA_PUBLIC_INCLUDES})
target_link_libraries(glyph_atlas_shared PRIVATE PkgConfig::STB PkgConfig::UTF8PROC ZLIB::ZLIB
  PkgConfig::HARFBUZZ PkgConfig::FRIBIDI
  Threads::Threads m)
target_link_options(glyph_atlas_shared PRIVATE -Wl,--no-undefined)

# The static library carries every module's objects, so a program needs only
# it and the system libraries below.
add_library(glyph_atlas_static STATIC ${GA_LIBRARY_OBJECTS})
set_target_properties(glyph_atlas_static PROPERTIES OUTPUT_NAME glyph_atlas
  EXPORT_NAME glyph_atlas_static)
target_include_directories(glyph_atlas_static INTERFACE ${GA_PUBLIC_INCLUDES})
target_link_libraries(glyph_atlas_static INTERFACE
  $<BUILD_INTERFACE:PkgConfig::STB> $<BUILD_INTERFACE:PkgConfig::UTF8PROC>
  $<BUILD_INTERFACE:ZLIB::ZLIB> $<BUILD_INTERFACE:PkgConfig::HARFBUZZ> $<BUILD_INTERFACE:PkgConfig::FRIBIDI>
  $<INSTALL_INTERFACE:stb> $<INSTALL_INTERFACE:utf8proc> $<INSTALL_INTERFACE:harfbuzz>
  $<INSTALL_INTERFACE:fribidi>
  $<INSTALL_INTERFACE:z> Threads::Threads m)

# The manual page, from the tool's own --help and each subcommand's.
find_program(GA_HELP2MAN help2man)
if(GA_HELP2MAN)
  set(GA_MAN ${CMAKE_BINARY_DIR}/glyph_atlas.1)
  add_custom_command(OUTPUT ${GA_MAN}
    COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${GA_HELP2MAN} -DTOOL=$<TARGET_FILE:glyph_atlas>
            -DOUTPUT=${GA_MAN} -P ${CMAKE_SOURCE_DIR}/cmake/man_page.cmake
    DEPENDS glyph_atlas ${CMAKE_SOURCE_DIR}/cmake/man_page.cmake
    VERBATIM)
  add_custom_target(glyph_atlas_man ALL DEPENDS ${GA_MAN})
  install(FILES ${GA_MAN} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(TARGETS glyph_atlas_shared glyph_atlas_static EXPORT glyph_atlasTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS glyph_atlas RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/glyph_atlas/glyph_atlas.h include/glyph_atlas/dynamic_atlas.h
  ${CMAKE_BINARY_DIR}/include/glyph_atlas/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/glyph_atlas)

set(GA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/glyph_atlas)
install(EXPORT glyph_atlasTargets NAMESPACE glyph_atlas:: DESTINATION ${GA_CMAKE_DIR})
configure_package_config_file(cmake/glyph_atlasConfig.cmake.in
  ${CMAKE_BINARY_DIR}/glyph_atlasConfig.cmake INSTALL_DESTINATION ${GA_CMAKE_DIR})
# 0.x: a new minor version may change the API.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/glyph_atlasConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/glyph_atlasConfig.cmake
  ${CMAKE_BINARY_DIR}/glyph_atlasConfigVersion.cmake DESTINATION ${GA_CMAKE_DIR})

configure_file(cmake/glyph_atlas.pc.in ${CMAKE_BINARY_DIR}/glyph_atlas.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/glyph_atlas.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# cpack -G DEB: one package with everything above; dpkg-shlibdeps finds the
# runtime libraries' packages (libstb0, libutf8proc2, zlib1g, ...).
set(CPACK_PACKAGE_NAME glyph-atlas)
set(CPACK_PACKAGE_VENDOR "glyph_atlas developers")
set(CPACK_PACKAGE_CONTACT "glyph_atlas developers <glyph-atlas@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "multi-channel signed distance field atlases of font glyphs: library and tool")
set(CPACK_PACKAGE_DESCRIPTION
  "Distance-field glyph atlases for drawing text on the GPU: the glyph_atlas tool (build, render, page), the glyph_atlas C++17 library with a dynamic atlas, its headers, CMake package and pkg-config file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# For linking the static library.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pkg-config, libstb-dev, libutf8proc-dev, zlib1g-dev, libharfbuzz-dev, libfribidi-dev")
set(CPACK_GENERATOR DEB)
include(CPack)

# The install and package test runs cmake --install and cpack on this build.
if(TARGET library_install_test)
  target_compile_definitions(library_install_test PRIVATE
    BUILD_DIR="${CMAKE_BINARY_DIR}" CMAKE_BIN="${CMAKE_COMMAND}" CPACK_BIN="${CMAKE_CPACK_COMMAND}"
    GA_SANITIZED=$<BOOL:${TR_SANITIZE}>)
  add_dependencies(library_install_test glyph_atlas_shared glyph_atlas_static)
  if(TARGET glyph_atlas_man)
    add_dependencies(library_install_test glyph_atlas_man)
  endif()
endif()

if(benchmark_FOUND)
  add_executable(bench_library bench/bench_library.cpp)
  target_link_libraries(bench_library PRIVATE glyph_atlas_shared benchmark::benchmark)
endif()
