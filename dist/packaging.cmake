# The Debian package, made by `cpack -G DEB` in the build folder from the
# install rules of the whole project.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnello)
set(CPACK_PACKAGE_VENDOR Varnello)
set(CPACK_PACKAGE_CONTACT "Varnello developers <varnello@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make index sheets (contact sheets) of JPEG pictures")
# CPack indents the lines and marks the empty one as Debian wants.
set(CPACK_PACKAGE_DESCRIPTION
    "Varnello turns a folder of JPEG pictures into index sheets: JPEG images
on which the pictures stand as thumbnails in a grid, each with its file
name and pixel size under it, and a caption with the page number at the
foot of each sheet.

The package holds the window (varnello) and the command-line front end
(varnello-sheets).")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/varnello/varnello)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
