# `cpack` in a build tree makes babytalk_<version>-<release>_<arch>.deb (the program, its
# manual, its completions and Debian's copyright file and changelog) and
# babytalk-<version>-linux-<processor>.tar.gz (everything `cmake --install` installs,
# relocatable: unpack it anywhere).

set(babytalk_debian_release 1)
set(BABYTALK_PACKAGE_MAINTAINER "the babytalk authors <babytalk@example.org>"
    CACHE STRING "The Maintainer of the .deb package")

# The .deb's own forms of the manual, the changelog and the zsh completion. Debian wants
# the manual and the changelog compressed at the highest level, without the name and time
# of the file inside (gzip -9n).
find_program(BABYTALK_GZIP gzip)
set(babytalk_make_deb OFF)
if(BABYTALK_GZIP)
  set(babytalk_make_deb ON)
  set(debian_dir ${CMAKE_CURRENT_BINARY_DIR}/debian)
  set(babytalk_deb_files)
  # Copies source to debian/name and compresses it there (debian/name.gz).
  function(babytalk_deb_gzip source name)
    set(output ${debian_dir}/${name}.gz)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${debian_dir}/${name}
      COMMAND ${BABYTALK_GZIP} -9nf ${debian_dir}/${name}
      DEPENDS ${source} VERBATIM)
    set(babytalk_deb_files ${babytalk_deb_files} ${output} PARENT_SCOPE)
  endfunction()
  babytalk_deb_gzip(${PROJECT_SOURCE_DIR}/man/babytalk.1 babytalk.1)
  babytalk_deb_gzip(${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog changelog.Debian)
  add_custom_target(babytalk_deb_files ALL DEPENDS ${babytalk_deb_files})

  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/babytalk)
  install(FILES ${debian_dir}/babytalk.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${debian_dir}/changelog.Debian.gz ${CMAKE_CURRENT_SOURCE_DIR}/debian/copyright
          DESTINATION ${doc_dir} COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${babytalk_completions}/_babytalk
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT debian
          EXCLUDE_FROM_ALL)
  if(babytalk_link_static)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/debian/lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME babytalk
            COMPONENT debian EXCLUDE_FROM_ALL)
  endif()
endif()

set(CPACK_PACKAGE_NAME babytalk)
set(CPACK_PACKAGE_VENDOR "the babytalk authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rewrite English text into baby talk")
set(CPACK_PACKAGE_DESCRIPTION
    "babytalk rewrites English text into a playful baby-talk register: whole
words are swapped for cute forms, letters are softened (r and l become w)
and a random emoticon ending is added to every sentence. It rewrites its
one argument or, with -p, every line of standard input, and can sit in a
pipe.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_FILE_NAME babytalk-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_STRIP_FILES ON)

set(CPACK_GENERATOR TGZ)
if(babytalk_make_deb)
  list(APPEND CPACK_GENERATOR DEB)
endif()

# The .deb takes its own components only, all in one package; the .tar.gz takes what a
# plain install does (packaging/project_config.cmake picks per generator).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/project_config.cmake)
set(CPACK_DEBIAN_PACKAGE_NAME babytalk)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${babytalk_debian_release})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BABYTALK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the program links dynamically, if any, read off the binary: none when it
# is linked statically (the default), libc and libstdc++ when BABYTALK_STATIC is off.
find_program(BABYTALK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(BABYTALK_DPKG_SHLIBDEPS AND NOT CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# Debian's names for the processors the cross builds target; a native build asks dpkg.
if(CMAKE_CROSSCOMPILING)
  set(babytalk_debian_arch_aarch64 arm64)
  set(babytalk_debian_arch_x86_64 amd64)
  set(babytalk_debian_arch_s390x s390x)
  if(DEFINED babytalk_debian_arch_${CMAKE_SYSTEM_PROCESSOR})
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${babytalk_debian_arch_${CMAKE_SYSTEM_PROCESSOR}})
  endif()
endif()

include(CPack)
