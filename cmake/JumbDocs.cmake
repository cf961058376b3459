# The documentation that is installed with the program, prepared the way
# Debian's policy wants it:
#   JUMB_MAN_PAGE   the man page, gzip -9n
#   JUMB_CHANGELOG  changelog.gz: debian/changelog (the package's, its top
#                   entry the project's version), gzip -9n
#   JUMB_COPYRIGHT  debian/copyright, machine-readable
# gzip -9n: best compression and neither name nor time stamp inside, so the
# same sources always give the same bytes.

find_program(JUMB_GZIP gzip REQUIRED)
set(jumb_doc_dir ${PROJECT_BINARY_DIR}/doc)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/debian/changelog)

# A package version that the changelog does not name first is a mistake that
# only shows once the package is built: stop here instead.
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog jumb_changelog_top LIMIT_COUNT 1)
string(REGEX MATCH "^${PROJECT_NAME} \\(([^)]*)\\)" jumb_match "${jumb_changelog_top}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog: the top entry is version '${CMAKE_MATCH_1}', "
                      "the project's version is ${PROJECT_VERSION}")
endif()

# Copies `source` to `name` in the build's doc folder and compresses it there.
function(jumb_gzip_doc source name out_var)
  set(plain ${jumb_doc_dir}/${name})
  add_custom_command(
    OUTPUT ${plain}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${jumb_doc_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
    COMMAND ${JUMB_GZIP} -9nf ${plain}
    DEPENDS ${source}
    VERBATIM)
  set(${out_var} ${plain}.gz PARENT_SCOPE)
endfunction()

jumb_gzip_doc(${PROJECT_SOURCE_DIR}/doc/jumbmain.1 jumbmain.1 JUMB_MAN_PAGE)
jumb_gzip_doc(${PROJECT_SOURCE_DIR}/debian/changelog changelog JUMB_CHANGELOG)
# Made with the program, so that an install after a build of the program
# alone (make run) finds them.
add_custom_target(jumb_docs DEPENDS ${JUMB_MAN_PAGE} ${JUMB_CHANGELOG})
add_dependencies(jumbmain jumb_docs)

# The copyright file: the package's own, machine-readable.
set(JUMB_COPYRIGHT ${PROJECT_SOURCE_DIR}/debian/copyright)
