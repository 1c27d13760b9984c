# The Debian package halvern_<version>_<arch>.deb, made by CPack from the install rules:
#   cpack --config <build>/CPackConfig.cmake       (scripts/package does this)
# Installed under /usr: bin/Halvern, libexec/halvern/ (the four programs' tools), the desktop entry and
# the icon in the hicolor sizes. Its maintainer scripts (cmake/debian/) add the system group halvern and
# make HalvernHelper root:halvern 4750 through dpkg-statoverride, so an upgrade keeps it.

# The icon in the sizes desktops look up, rendered from the one SVG at build time.
set(HALVERN_ICON_SIZES 16 22 24 32 48 64 128 256)
add_executable(halvern_render_icon ${CMAKE_SOURCE_DIR}/assets/render_icon.cpp)
target_link_libraries(halvern_render_icon PRIVATE Qt6::Gui Qt6::Svg)
set_target_properties(halvern_render_icon PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
set(icon_dir ${CMAKE_BINARY_DIR}/icons)
set(icon_files)
foreach(size ${HALVERN_ICON_SIZES})
  list(APPEND icon_files ${icon_dir}/${size}x${size}/halvern.png)
  install(FILES ${icon_dir}/${size}x${size}/halvern.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_command(OUTPUT ${icon_files}
  COMMAND halvern_render_icon ${CMAKE_SOURCE_DIR}/assets/images/AppIcon.svg ${icon_dir} ${HALVERN_ICON_SIZES}
  DEPENDS halvern_render_icon ${CMAKE_SOURCE_DIR}/assets/images/AppIcon.svg
  COMMENT "Application icon in the hicolor sizes")
add_custom_target(halvern_icons ALL DEPENDS ${icon_files})

# Debian names the documentation folder after the package, not the project (CMAKE_INSTALL_DOCDIR).
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/halvern)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME halvern)

# The manual page, compressed as Debian wants it (gzip -9n: no name, no time stamp).
set(man_page ${CMAKE_BINARY_DIR}/man/Halvern.1.gz)
add_custom_command(OUTPUT ${man_page}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/docs/man/Halvern.1 > ${man_page}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/Halvern.1
  COMMENT "Manual page of Halvern")
add_custom_target(halvern_man_page ALL DEPENDS ${man_page})
install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvern)
set(CPACK_PACKAGE_VENDOR "Halvern")
set(CPACK_PACKAGE_VERSION ${HALVERN_PACKAGE_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${HALVERN_DEBIAN_REVISION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop WireGuard VPN client")
set(CPACK_PACKAGE_DESCRIPTION
    "Halvern connects the desktop to the Halvern VPN service over WireGuard.\n"
    "It lives in the tray, picks a location, connects and keeps the\n"
    "connection, and puts the DNS and IPv6 settings back when the tunnel goes\n"
    "down. Members of the group halvern may connect.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT "Halvern developers <support@halvern.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://halvern.org")
# The shared libraries' packages come from dpkg-shlibdeps and are added to these.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "wireguard-tools, nftables, iproute2, passwd")
# The libraries the application opens only when a feature needs them (halvern_open_at_run_time).
get_property(run_time_packages GLOBAL PROPERTY HALVERN_RUN_TIME_PACKAGES)
list(REMOVE_DUPLICATES run_time_packages)
foreach(package ${run_time_packages})
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${package}")
endforeach()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wireguard-go, fonts-inter, iso-flags-svg, xdg-utils")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/cmake/debian/postinst ${CMAKE_SOURCE_DIR}/cmake/debian/prerm
    ${CMAKE_SOURCE_DIR}/cmake/debian/postrm)
# The changelog (of the version being made, which `cpack -D` may change) and the conffiles.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/debian/staging.cmake)
include(CPack)
