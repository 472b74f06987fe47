# What the Debian package needs of the machine, looked for before anything
# else is configured, so that its message is the first a build without it
# gives, whatever else that build would look for next.
# CPack finds the package's dependencies with dpkg-shlibdeps, which it
# runs on what `file` says are ELF files; without either it would make a
# package that depends on nothing, or stop at the end with a message of
# its own. Say so now; looked for on every configuration, not cached, so
# that a program removed since is missed.
find_program(FDPLUCK_DPKG_SHLIBDEPS dpkg-shlibdeps NO_CACHE)
find_program(FDPLUCK_FILE file NO_CACHE)
if(NOT FDPLUCK_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "The Debian package needs dpkg-shlibdeps to find its dependencies, "
                        "and there is none: install Debian's dpkg-dev")
endif()
if(NOT FDPLUCK_FILE)
    message(FATAL_ERROR "The Debian package needs the program file (for dpkg-shlibdeps), "
                        "and there is none: install Debian's file")
endif()
