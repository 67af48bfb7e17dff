# The Debian package roomhost-studio: what it installs and how CPack builds it. The
# destinations are relative to "/" (CPACK_PACKAGING_INSTALL_PREFIX), so
# `cmake --install BUILD --prefix ROOT` stages the same tree under ROOT.
set(package_name roomhost-studio)
set(package_dir ${CMAKE_SOURCE_DIR}/deploy/debian)
set(PACKAGE_MAINTAINER "Room host studio maintainers <studio-maintainers@example.com>"
    CACHE STRING "Maintainer field of the Debian package (name and e-mail address)")

# Documentation is installed compressed (gzip -9n: no name or time stamp inside), as Debian
# wants it. The native package's change log names the version; its date is
# SOURCE_DATE_EPOCH when set (scripts/package.sh sets the last commit's time), so a rebuild
# gives the same file.
set(package_build_dir ${CMAKE_BINARY_DIR}/package)
string(TIMESTAMP PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${package_dir}/changelog.in ${package_build_dir}/changelog @ONLY)
configure_file(${package_dir}/roomimage.1 ${package_build_dir}/roomimage.1 COPYONLY)
foreach(doc changelog roomimage.1)
  execute_process(COMMAND gzip -9nf ${package_build_dir}/${doc} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

install(TARGETS server RUNTIME DESTINATION usr/libexec/${package_name})
install(TARGETS roomimage RUNTIME DESTINATION usr/bin)
install(FILES ${POCKETBASE_SCHEMA_FILE} DESTINATION usr/share/${package_name}/pocketbase)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${package_dir}/copyright
              ${package_build_dir}/changelog.gz
        DESTINATION usr/share/doc/${package_name})
install(FILES ${package_build_dir}/roomimage.1.gz DESTINATION usr/share/man/man1)
install(FILES ${package_dir}/lintian-overrides DESTINATION usr/share/lintian/overrides
        RENAME ${package_name})
install(FILES ${package_dir}/${package_name}.service ${package_dir}/${package_name}-provision.service
        DESTINATION lib/systemd/system)
# The environment file holds secrets: root alone reads it (systemd reads it as root).
install(FILES ${package_dir}/server.env DESTINATION etc/${package_name}
        PERMISSIONS OWNER_READ OWNER_WRITE)
install(FILES ${package_dir}/admin.json DESTINATION etc/${package_name})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${package_name})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_PACKAGE_CONTACT ${PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "room host configuration studio back-end server")
# The extended description, in lines as the control file shows them.
set(CPACK_PACKAGE_DESCRIPTION
    "The JSON API of the studio in which engineers configure the guest-room control
hosts of hotels: room configurations compiled into the binary images the hosts
load, published with versions and rollback; device-model XML import tied to a
term dictionary; and the catalogues the editor draws on. It runs as the
systemd service roomhost-studio on a PocketBase server.
.
Also holds roomimage, which reads, compares and compiles configuration images
without a server.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${package_dir}/conffiles ${package_dir}/postinst
                                       ${package_dir}/prerm ${package_dir}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
