# Installs the build into a scratch prefix and builds a small C program against it,
# once through pkg-config and once through the CMake package.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed")
endif()
file(GLOB_RECURSE pcs ${prefix}/*/qevvc.pc)
list(GET pcs 0 pc)
get_filename_component(pcdir ${pc} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pcdir})
execute_process(COMMAND pkg-config --cflags --libs qevvc OUTPUT_VARIABLE pcflags RESULT_VARIABLE rc
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(rc)
  message(FATAL_ERROR "pkg-config cannot read qevvc.pc")
endif()
separate_arguments(pcflags UNIX_COMMAND "${pcflags}")
separate_arguments(extra UNIX_COMMAND "${EXTRA_FLAGS}")
get_filename_component(libdir ${pcdir} DIRECTORY)
execute_process(COMMAND ${C_COMPILER} -std=c99 -Wall -Wextra -Werror ${extra}
    ${SOURCE_DIR}/tests/install/use_qevvc.c ${pcflags} -Wl,-rpath,${libdir} -o ${WORK_DIR}/use_qevvc
  RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "the C program does not build against the installed tree")
endif()
execute_process(COMMAND ${WORK_DIR}/use_qevvc RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(rc)
  message(FATAL_ERROR "the C program failed: ${out}")
endif()
file(WRITE ${WORK_DIR}/pkg/CMakeLists.txt
  "cmake_minimum_required(VERSION 3.25)\nproject(use C)\nfind_package(qevvc 1 REQUIRED)\n"
  "add_executable(use_qevvc ${SOURCE_DIR}/tests/install/use_qevvc.c)\n"
  "target_link_libraries(use_qevvc PRIVATE qevvc::qevvc)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK_DIR}/pkg -B ${WORK_DIR}/pkg/build
    -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_C_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS}"
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "find_package(qevvc) failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/pkg/build RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "the C program does not build through the CMake package")
endif()
message(STATUS "installed tree: ${out}")
