# What an installed quorvex consists of, and the Debian package that carries it
# (scripts/package.sh builds it): the binary, its bash completion and its manual page,
# both generated from the binary itself. Only the tool is installed; the simulator and
# the tests never are.

include(GNUInstallDirs)

set(QUORVEX_DOCS_DIR ${CMAKE_BINARY_DIR}/docs)
file(MAKE_DIRECTORY ${QUORVEX_DOCS_DIR})
add_custom_command(
    OUTPUT ${QUORVEX_DOCS_DIR}/quorvex.bash ${QUORVEX_DOCS_DIR}/quorvex.1.gz
    # Run in the docs folder, not in the sources.
    COMMAND $<TARGET_FILE:quorvex> completion bash > quorvex.bash
    COMMAND ${CMAKE_SOURCE_DIR}/cmake/manpage.sh $<TARGET_FILE:quorvex> quorvex.1.gz
    DEPENDS quorvex ${CMAKE_SOURCE_DIR}/cmake/manpage.sh
    WORKING_DIRECTORY ${QUORVEX_DOCS_DIR}
    COMMENT "Generating the bash completion and the manual page of quorvex"
    VERBATIM)
add_custom_target(quorvex_docs ALL
    DEPENDS ${QUORVEX_DOCS_DIR}/quorvex.bash ${QUORVEX_DOCS_DIR}/quorvex.1.gz)

install(TARGETS quorvex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUORVEX_DOCS_DIR}/quorvex.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME quorvex)
install(FILES ${QUORVEX_DOCS_DIR}/quorvex.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/examples/quorvex.yaml
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(QUORVEX_PACKAGE_CONTACT "quorvex maintainers <quorvex@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUORVEX_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps two Jira sites in step")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "quorvex reads one YAML configuration file, pages through the issues of a source Jira "
    "project and creates or updates their twins in a target project on another Jira site, "
    "with comments, attachments and workflow status as configured. All sync state lives on "
    "the issues themselves. It is built to run unattended from a build server.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The library packages come from the sonames the binary needs (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Certificates are verified: without the system's CA store no https site answers.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ca-certificates)
include(CPack)
