# Per generator (read by cpack): the tarball holds bin/, lib/ and share/ at its top.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/")
endif()
