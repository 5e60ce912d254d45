# Installs the headers, both shared libraries, a CMake package config (namespace KXD::)
# and a pkg-config file, so that a host can build against an installed prefix.
include(CMakePackageConfigHelpers)

foreach(dir platform data_access query utilities xml xml_config xpath_engine)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}/
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/KXDDataDll140/${dir}
          FILES_MATCHING PATTERN "*.h")
endforeach()

install(TARGETS KXDDataDll140 XPathEngine xpath_engine_headers EXPORT KXDDataDll140Targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT KXDDataDll140Targets NAMESPACE KXD::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KXDDataDll140)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KXDDataDll140Config.cmake.in
  ${PROJECT_BINARY_DIR}/KXDDataDll140Config.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KXDDataDll140)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KXDDataDll140ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KXDDataDll140Config.cmake
              ${PROJECT_BINARY_DIR}/KXDDataDll140ConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KXDDataDll140)

configure_file(${PROJECT_SOURCE_DIR}/cmake/KXDDataDll140.pc.in
               ${PROJECT_BINARY_DIR}/KXDDataDll140.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/KXDDataDll140.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
