# The Debian package of the command (cpack -G DEB in the build directory):
# the command, its libraries, the header, the pkg-config file, the CMake
# package, the manual page and the bash completion, under /usr.

set(VYSETCNF_MAINTAINER "vysetcnf developers <vysetcnf@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME vysetcnf)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VYSETCNF_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "\
vysetcnf shows and changes the tuning parameters of the event-channel
service, kept in $VY_HOME/etc/group/vysystem.cfg, and passes changes to
the running service.  The package also holds the library libvysetcnfcom
with its header, pkg-config file and CMake package, the manual page and
the bash completion.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VYSETCNF_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A shlibs file and the ldconfig trigger for the libraries in /usr/lib.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)

# The dependencies are read off the binaries where dpkg-shlibdeps is there;
# else they are the C and C++ run-time libraries that the build links to.
find_program(VYSETCNF_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VYSETCNF_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.0)")
endif()

include(CPack)
