# The build-time generators: optdoc (usage texts, manual sections, the
# completions, the README tables, the fuzz dictionary, from the mode and
# option tables) and msgdoc (the manual page's message list, from the
# catalogue).  They run on the build machine: in a cross build (Windows)
# they are compiled once more with the build machine's compiler, so that
# no emulator is needed.
#   VY_OPTDOC, VY_MSGDOC: the programs to run in custom commands
#   VY_OPTDOC_DEPENDS, VY_MSGDOC_DEPENDS: what those commands depend on
set(VY_OPTDOC_SOURCES ${PROJECT_SOURCE_DIR}/tools/optdoc.cpp)
set(VY_MSGDOC_SOURCES ${PROJECT_SOURCE_DIR}/packaging/msgdoc.cpp)
set(VY_GENERATOR_HEADERS
  ${PROJECT_SOURCE_DIR}/tools/doctext.h ${PROJECT_SOURCE_DIR}/cmdcom/setcnf/options.h
  ${PROJECT_SOURCE_DIR}/cmdcom/setcnf/sys_config.h ${PROJECT_SOURCE_DIR}/cmdcom/setcnf/fields.h
  ${PROJECT_SOURCE_DIR}/include/vymsg_catalogue.h ${PROJECT_SOURCE_DIR}/include/vymsg_sites.h)
set(VY_GENERATOR_INCLUDES -I${PROJECT_SOURCE_DIR}/cmdcom/setcnf -I${PROJECT_SOURCE_DIR}/tools
    -I${PROJECT_SOURCE_DIR}/include)

if(CMAKE_CROSSCOMPILING)
  find_program(VY_HOST_CXX NAMES c++ g++ REQUIRED)
  set(VY_HOST_BIN ${PROJECT_BINARY_DIR}/host)
  foreach(tool optdoc msgdoc)
    string(TOUPPER ${tool} TOOL)
    set(VY_${TOOL} ${VY_HOST_BIN}/${tool})
    add_custom_command(
      OUTPUT ${VY_${TOOL}}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${VY_HOST_BIN}
      COMMAND ${VY_HOST_CXX} -std=c++20 -O1 ${VY_GENERATOR_INCLUDES} ${VY_${TOOL}_SOURCES}
              -o ${VY_${TOOL}}
      DEPENDS ${VY_${TOOL}_SOURCES} ${VY_GENERATOR_HEADERS}
      COMMENT "Building ${tool} for the build machine")
    add_custom_target(${tool}_host DEPENDS ${VY_${TOOL}})
    set(VY_${TOOL}_DEPENDS ${tool}_host ${VY_${TOOL}})
  endforeach()
else()
  add_executable(optdoc ${VY_OPTDOC_SOURCES})
  target_link_libraries(optdoc PRIVATE setcnf_options)
  add_executable(msgdoc ${VY_MSGDOC_SOURCES})
  target_include_directories(msgdoc PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/tools)
  set(VY_OPTDOC $<TARGET_FILE:optdoc>)
  set(VY_MSGDOC $<TARGET_FILE:msgdoc>)
  set(VY_OPTDOC_DEPENDS optdoc)
  set(VY_MSGDOC_DEPENDS msgdoc)
endif()
