# The documentation that is installed with the program, prepared the way
# Debian's policy wants it:
#   JUMB_MAN_PAGE   the man page, gzip -9n
#   JUMB_CHANGELOG  changelog.gz: doc/changelog (Debian changelog format,
#                   its top entry the project's version), gzip -9n
#   JUMB_COPYRIGHT  a machine-readable copyright file made from LICENSE
# gzip -9n: best compression and neither name nor time stamp inside, so the
# same sources always give the same bytes.

find_program(JUMB_GZIP gzip REQUIRED)
set(jumb_doc_dir ${PROJECT_BINARY_DIR}/doc)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/doc/changelog)

# A package version that the changelog does not name first is a mistake that
# only shows once the package is built: stop here instead.
file(STRINGS ${PROJECT_SOURCE_DIR}/doc/changelog jumb_changelog_top LIMIT_COUNT 1)
string(REGEX MATCH "^${PROJECT_NAME} \\(([^)]*)\\)" jumb_match "${jumb_changelog_top}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "doc/changelog: the top entry is version '${CMAKE_MATCH_1}', "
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
jumb_gzip_doc(${PROJECT_SOURCE_DIR}/doc/changelog changelog JUMB_CHANGELOG)
add_custom_target(jumb_docs ALL DEPENDS ${JUMB_MAN_PAGE} ${JUMB_CHANGELOG})

# The copyright file: the holder from LICENSE's notice line, the terms (what
# follows it) as the Expat licence text, one blank-prefixed line each, "."
# for an empty line.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE jumb_licence)
if(NOT jumb_licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*)$")
  message(FATAL_ERROR "LICENSE: no line 'Copyright (c) <year> <holder>' before the terms")
endif()
set(jumb_holder "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" jumb_terms)
string(REPLACE "\n\n" "\n.\n" jumb_terms "${jumb_terms}")
string(REPLACE "\n" "\n " jumb_terms "${jumb_terms}")
set(JUMB_COPYRIGHT ${jumb_doc_dir}/copyright)
file(CONFIGURE OUTPUT ${JUMB_COPYRIGHT} @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: @PROJECT_NAME@
Upstream-Contact: @JUMB_PACKAGE_CONTACT@

Files: *
Copyright: @jumb_holder@
License: Expat
 @jumb_terms@
")
