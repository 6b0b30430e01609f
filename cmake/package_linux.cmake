# The Linux packages of the program: a .deb (into /usr) and a .tar.gz of the same tree without
# the /usr, to unpack under a prefix such as ~/.local. The files are those cmake/install_linux.cmake
# installs.
set(CPACK_PACKAGE_NAME tarnquil)
set(CPACK_PACKAGE_VENDOR "Tarnquil")
set(CPACK_PACKAGE_CONTACT "Tarnquil developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Live bilingual subtitles of the sound playing on the desktop")
set(CPACK_PACKAGE_DESCRIPTION
    "Tarnquil turns the sound playing on the desktop into live Chinese and English subtitles, entirely on the local machine: streaming speech recognition (sherpa-onnx), punctuation and Opus-MT translation (ONNX Runtime), shown in an always-on-top overlay and kept in hourly transcripts. The models are downloaded by the program's guide.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_FILE_NAME tarnquil-${PROJECT_VERSION}-linux-x86_64)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgtk-3-0 (>= 3.24), libpango-1.0-0, libcairo2, libx11-6, libpulse0, libcurl4")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, pulseaudio | pipewire-pulse, xdg-utils")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/package_generator.cmake)
include(CPack)
