# The documents against the project's version, which is project()'s in the
# top CMakeLists.txt and nowhere else:
#   cmake -D VERSION=<version> -D SOURCE_DIR=<source> -P cmake/check-versions.cmake
# CHANGELOG.md's newest release (the Debian changelog is made from it) and
# every versioned name in README.md, CONTRIBUTING.md and the zip's README
# (`fdpluck_X.Y.Z_amd64.deb`, `fdpluck-X.Y.Z-win64.zip`, `fddir X.Y.Z`) must
# be VERSION. The Windows exes' version resources are made from it; CI reads
# them back from the exes.
# Run by ctest as Versions.AgreeWithTheProject.
cmake_minimum_required(VERSION 3.25)
if(NOT VERSION OR NOT SOURCE_DIR)
    message(FATAL_ERROR
            "usage: cmake -D VERSION=X.Y.Z -D SOURCE_DIR=<source> -P ${CMAKE_SCRIPT_MODE_FILE}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)

set(problems "")
# Read for its newest version; the Debian text and its signature are not used.
fdpluck_read_changelog(${SOURCE_DIR}/CHANGELOG.md - newest debian)
message(STATUS "CHANGELOG.md: the newest release is ${newest}")
if(NOT newest STREQUAL VERSION)
    list(APPEND problems "CHANGELOG.md: the newest release is ${newest}, not ${VERSION}")
endif()

# The README must name at least one; the contributors' guide is checked for
# those it names.
foreach(document README.md CONTRIBUTING.md packaging/README-windows.txt)
    file(READ ${SOURCE_DIR}/${document} text)
    string(REGEX MATCHALL "(fdpluck|fddir)[-_ ][0-9]+(\\.[0-9]+)+" named "${text}")
    list(LENGTH named count)
    if(count EQUAL 0 AND document STREQUAL "README.md")
        list(APPEND problems "README.md: no versioned name (fdpluck_${VERSION}_amd64.deb)")
    endif()
    foreach(name IN LISTS named)
        string(REGEX REPLACE "^(fdpluck|fddir)[-_ ]" "" found ${name})
        message(STATUS "${document}: ${name}")
        if(NOT found STREQUAL VERSION)
            list(APPEND problems "${document}: ${name}, not version ${VERSION}")
        endif()
    endforeach()
endforeach()

if(problems)
    list(JOIN problems "\n" problems)
    message(FATAL_ERROR "${problems}")
endif()
message(STATUS "the documents give version ${VERSION}")
