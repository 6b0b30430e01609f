# What the Linux package installs (cmake/package_linux.cmake makes the packages): the program and
# its pinned runtime in a private folder, a desktop entry, icons in the hicolor theme and
# AppStream metadata.
#   /usr/lib/tarnquil/tarnquil            the program (its folder holds the runtime folder)
#   /usr/lib/tarnquil/bin/linux/*.so      sherpa-onnx and ONNX Runtime, loaded at run time
#   /usr/lib/tarnquil/tarnquil.installed  the marker that tells the program it is installed: the
#                                         user's files go to the XDG folders, and the package
#                                         manager, not the program, updates the program
#   /usr/bin/tarnquil                     a link to the program

install(TARGETS tarnquil RUNTIME DESTINATION ${TQ_PRIVATE_DIR})
foreach(lib ${TQ_RUNTIME_LIBS})
  install(FILES ${TQ_RUNTIME_OUT}/${lib} DESTINATION ${TQ_PRIVATE_DIR}/bin/linux)
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/package/tarnquil.installed "Installed by the tarnquil package.\n")
install(FILES ${CMAKE_BINARY_DIR}/package/tarnquil.installed DESTINATION ${TQ_PRIVATE_DIR})
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../${TQ_PRIVATE_DIR}/tarnquil \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/tarnquil\" SYMBOLIC)")
install(FILES ${CMAKE_SOURCE_DIR}/res/desktop/${TQ_APP_ID}.desktop DESTINATION share/applications)
configure_file(${CMAKE_SOURCE_DIR}/res/desktop/${TQ_APP_ID}.metainfo.xml
               ${CMAKE_BINARY_DIR}/package/${TQ_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/${TQ_APP_ID}.metainfo.xml DESTINATION share/metainfo)
foreach(size 16 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/res/desktop/tarnquil-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${TQ_APP_ID}.png)
endforeach()

