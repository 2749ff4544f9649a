# CPack runs this on the staged files before it packs them. The .deb gets
# what Debian's own tools would have made of them: the program stripped as
# dh_strip does, the man page, README and changelog gzipped, the licence as
# /usr/share/doc/fendo/copyright.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/${CPACK_FENDO_DOCDIR})

# The sections that dh_strip removes as well; CPack's strip leaves them.
execute_process(COMMAND ${CPACK_FENDO_STRIP} --remove-section=.comment --remove-section=.note
                        ${root}/${CPACK_FENDO_BINDIR}/fendo COMMAND_ERROR_IS_FATAL ANY)

# As dh_compress does it: best compression, no name and no time stamp, so
# that the same input gives the same bytes.
function(gzip file)
  execute_process(COMMAND gzip -9nf ${file} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

gzip(${root}/${CPACK_FENDO_MANDIR}/man1/fendo.1)
file(REMOVE ${doc}/LICENSE)
file(COPY ${CPACK_FENDO_DEBIAN_DIR}/copyright ${CPACK_FENDO_DEBIAN_DIR}/changelog
     DESTINATION ${doc} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
gzip(${doc}/changelog)
gzip(${doc}/README.md)
