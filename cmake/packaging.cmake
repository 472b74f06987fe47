# Installing and packaging: the seven programs, their manual pages and their
# documents, laid out as each platform expects them.
#   cmake --install <build> --prefix <folder>   installs
#   the package preset                          makes the Debian package
#   the windows preset                          makes the Windows zip
include(GNUInstallDirs)

set(FDPLUCK_MAINTAINER "the fdpluck authors <fdpluck@example.org>"
    CACHE STRING "The Debian package's maintainer, as Name <address>")

set(programs fdpluck fddir fdunpack fdnew fdput fdrm fdtokenise)
set(manual_pages)
foreach(program ${programs})
    list(APPEND manual_pages ${PROJECT_SOURCE_DIR}/man/${program}.1)
endforeach()
set(sample ${PROJECT_SOURCE_DIR}/examples/sample.d88)
# The README for those who installed the programs: what they do and how to
# use them, with no build steps; the source tree's README is for building.
set(installed_readme ${PROJECT_SOURCE_DIR}/packaging/README-installed.md)
set(staged ${PROJECT_BINARY_DIR}/staged)
file(MAKE_DIRECTORY ${staged})
# The files made from these are made when the build is configured; a change
# to any of them configures it again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${manual_pages} ${installed_readme} ${PROJECT_SOURCE_DIR}/LICENSE
    ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/packaging/README-windows.txt)

if(WIN32)
    # The zip: the programs, the sample disk and the documents side by side,
    # the documents as Windows text, with CR LF line ends.
    install(TARGETS ${programs} RUNTIME DESTINATION .)
    install(FILES ${sample} DESTINATION .)
    foreach(document packaging/README-windows.txt:README.txt LICENSE:LICENSE.txt
                     CHANGELOG.md:CHANGELOG.txt)
        string(REPLACE ":" ";" names ${document})
        list(GET names 0 source)
        list(GET names 1 target)
        file(READ ${PROJECT_SOURCE_DIR}/${source} text)
        string(REPLACE "\r\n" "\n" text "${text}")
        string(REPLACE "\n" "\r\n" text "${text}")
        file(WRITE ${staged}/${target} "${text}")
        install(FILES ${staged}/${target} DESTINATION .)
    endforeach()
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
elseif(FDPLUCK_DEBIAN_PACKAGE)
    # As Debian's policy has it: manual pages and the changelog compressed
    # with gzip -9n (no name, no time: the same bytes every build), and the
    # licence as the package's copyright file. The changelog is made from
    # CHANGELOG.md.
    find_program(GZIP gzip REQUIRED)
    include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)
    fdpluck_read_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md "${FDPLUCK_MAINTAINER}" newest
                           changelog)
    if(NOT newest STREQUAL PROJECT_VERSION)
        message(FATAL_ERROR "CHANGELOG.md: the newest release is ${newest}, not ${PROJECT_VERSION}")
    endif()
    file(WRITE ${staged}/changelog "${changelog}")
    foreach(source ${manual_pages} ${staged}/changelog)
        get_filename_component(name ${source} NAME)
        execute_process(COMMAND ${GZIP} -9nc INPUT_FILE ${source} OUTPUT_FILE ${staged}/${name}.gz
                        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
    file(WRITE ${staged}/copyright
        "fdpluck: copy files out of D88 floppy-disk images\n\n"
        "Files: all of them\nLicence: MIT (also known as Expat), as follows.\n\n${licence}")
    install(TARGETS ${programs})
    foreach(program ${programs})
        install(FILES ${staged}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endforeach()
    install(FILES ${staged}/copyright ${staged}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
    install(FILES ${installed_readme} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README.md)
    install(FILES ${sample} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
    set(CPACK_GENERATOR DEB)
else()
    install(TARGETS ${programs})
    install(FILES ${manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
            DESTINATION ${CMAKE_INSTALL_DOCDIR})
    install(FILES ${installed_readme} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README.md)
    install(FILES ${sample} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
    set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the fdpluck authors")
set(CPACK_PACKAGE_CONTACT ${FDPLUCK_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copy files out of D88 floppy-disk images")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${FDPLUCK_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "fdpluck copies one file out of a floppy-disk image in the D88 format onto
the host's file system, byte for byte, for people who keep old BASIC disks
as .d88 images. fddir lists the files on such a disk, as a table or as the
names alone. fdunpack takes every file of every disk of an image out into a
folder of its own in one run, under names that the system takes as they are.
fdnew makes a blank image as the machine formats one, fdput puts host files
on a disk and fdrm takes them off, each replacing the image whole, never
leaving it half-written. fdtokenise makes a BASIC listing typed on a PC into
the program the machine saves, byte for byte, and fdput --program puts it
on a disk.
.
All of them read disks whose media byte is 0 (2D) or 16 (2DD), with 256-byte
sectors and the directory and allocation table on the directory track.
fdpluck, fddir and fdunpack open the image for reading only, never change
it, and never loop or write without end on a damaged image.")

include(CPack)
