# The Windows deliveries, made by the target package_win (tools/package_win.sh):
#   package/tarnquil-<version>-win-x64-setup.exe   the per-user installer (NSIS, res/win/tarnquil.nsi.in)
#   package/tarnquil-<version>-win-x64.zip         the portable copy: tarnquil.exe and bin\win, nothing else
# Both hold the same files, staged in package/tarnquil-<version>-win-x64 with the program stripped.
find_program(TQ_MAKENSIS makensis)
if(NOT TQ_MAKENSIS)
  message(STATUS "makensis not found: no Windows installer (tools/bootstrap.sh installs nsis)")
  return()
endif()
set(TQ_WIN_BASE tarnquil-${PROJECT_VERSION}-win-x64)
set(TQ_WIN_OUT ${CMAKE_BINARY_DIR}/package)
set(TQ_WIN_STAGE ${TQ_WIN_OUT}/${TQ_WIN_BASE})
set(TQ_WIN_INSTALLER ${TQ_WIN_OUT}/${TQ_WIN_BASE}-setup.exe)
set(TQ_WIN_ZIP ${TQ_WIN_OUT}/${TQ_WIN_BASE}.zip)
# The program's icon, made for its resources (src/CMakeLists.txt) before the program is built.
set(TQ_WIN_ICON ${CMAKE_BINARY_DIR}/generated/tarnquil.ico)
# What the installed files take, for the uninstall entry (the runtime is nearly all of it).
set(TQ_WIN_SIZE_KB 0)
foreach(lib ${TQ_RUNTIME_OUTPUTS})
  get_filename_component(name ${lib} NAME)
  file(SIZE ${TQ_RUNTIME_SOURCE}/${name} size)
  math(EXPR TQ_WIN_SIZE_KB "${TQ_WIN_SIZE_KB} + ${size} / 1024")
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/res/win/tarnquil.nsi.in ${TQ_WIN_OUT}/tarnquil.nsi @ONLY)

add_custom_command(OUTPUT ${TQ_WIN_INSTALLER} ${TQ_WIN_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TQ_WIN_STAGE} ${TQ_WIN_INSTALLER} ${TQ_WIN_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TQ_WIN_STAGE}/bin/win
  COMMAND ${CMAKE_STRIP} -o ${TQ_WIN_STAGE}/tarnquil.exe $<TARGET_FILE:tarnquil>
  COMMAND ${CMAKE_COMMAND} -E copy ${TQ_RUNTIME_OUTPUTS} ${TQ_WIN_STAGE}/bin/win/
  COMMAND ${TQ_MAKENSIS} -V2 -INPUTCHARSET UTF8 ${TQ_WIN_OUT}/tarnquil.nsi
  COMMAND ${CMAKE_COMMAND} -E tar cf ${TQ_WIN_ZIP} --format=zip ${TQ_WIN_BASE}
  WORKING_DIRECTORY ${TQ_WIN_OUT}
  DEPENDS tarnquil tq_runtime ${TQ_RUNTIME_OUTPUTS} ${TQ_WIN_OUT}/tarnquil.nsi
  COMMENT "Windows installer and portable zip"
  VERBATIM)
add_custom_target(package_win DEPENDS ${TQ_WIN_INSTALLER} ${TQ_WIN_ZIP})
