# The Debian package: `cmake --build --preset release --target package` makes
# zelto-desktop_<version>_<arch>.deb from the install rules, with the program stripped, a
# copyright file, a changelog and a manual page as Debian expects of every package.

include(GNUInstallDirs)
find_program(ZELTO_GZIP gzip REQUIRED)
set(package_docs "${CMAKE_CURRENT_BINARY_DIR}/packaging")
set(package_doc_dir "${CMAKE_INSTALL_DATADIR}/doc/zelto-desktop")
# Compressed with -n: no file name or time stamp, so the same sources give the same package.
foreach(pair "changelog:changelog.gz" "zelto-desktop.1:zelto-desktop.1.gz")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 compressed)
  add_custom_command(
    OUTPUT "${package_docs}/${compressed}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${package_docs}"
    COMMAND sh -c "\"$0\" -9nc \"$1\" >\"$2\"" "${ZELTO_GZIP}"
            "${CMAKE_CURRENT_LIST_DIR}/${source}" "${package_docs}/${compressed}"
    DEPENDS "${CMAKE_CURRENT_LIST_DIR}/${source}"
    VERBATIM)
  list(APPEND package_doc_files "${package_docs}/${compressed}")
endforeach()
add_custom_target(zelto_package_docs ALL DEPENDS ${package_doc_files})
install(FILES "${CMAKE_CURRENT_LIST_DIR}/copyright" "${package_docs}/changelog.gz"
        DESTINATION "${package_doc_dir}")
install(FILES "${package_docs}/zelto-desktop.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelto-desktop)
set(CPACK_PACKAGE_VENDOR Kestrova)
set(CPACK_PACKAGE_CONTACT "Kestrova <support@kestrova.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "offline JAMB and WAEC practice for students and school centres")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Zelto keeps question packs downloaded from the Zelto online service and runs\n"
       "exams, timing and marking without a connection, and sends results back to\n"
       "the service at check-in. A school's computer-based test centre serves a\n"
       "learner web app on its local network, where learners sit exams from phone\n"
       "or PC browsers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kestrova.com/zelto")
# Depends: read by dpkg-shlibdeps (dpkg-dev) from the libraries the program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The in-place self-update of a build installed under the user's home reads the program out of
# this package's data.tar.gz, so the member's compression is fixed here.
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
# What the program runs or talks to without linking it:
# - avahi-daemon: a centre advertises itself on the school network through the daemon; without
#   it learners use the address or the QR code.
# - pkexec: the self-update of this package asks for the rights to install the new one through it.
# - iw | network-manager: the Network page reads the Wi-Fi network's name with iw or nmcli.
# - nftables | ufw | firewalld: the centre's set-up adds its port rule with the tool of the
#   firewall that is active (nft, ufw, firewall-cmd); nftables is Debian's own.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "avahi-daemon, pkexec, iw | network-manager, nftables | ufw | firewalld")
include(CPack)
