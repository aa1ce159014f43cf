# Install rules and the Debian package. Included last from the top-level
# CMakeLists.txt, once every program target exists.
include(GNUInstallDirs)

# Every program, and its manual page docs/man/PROGRAM.1; the viewer's two
# where this build has them.
set(NETTOOLS_PROGRAMS nettrain netscore netinit netprep netpredict netsweep)
foreach(program wtbox wtbox-export)
  if(TARGET ${program})
    list(APPEND NETTOOLS_PROGRAMS ${program})
  endif()
endforeach()
install(TARGETS ${NETTOOLS_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
list(TRANSFORM NETTOOLS_PROGRAMS PREPEND ${PROJECT_SOURCE_DIR}/docs/man/ OUTPUT_VARIABLE NETTOOLS_MAN_PAGES)
list(TRANSFORM NETTOOLS_MAN_PAGES APPEND .1)
install(FILES ${NETTOOLS_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The examples as a user copies them: run, pattern, weight and CSV files and
# the README (not the conversion and split scripts, nor the outputs of a run
# made in the source tree).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        FILES_MATCHING PATTERN "*.run" PATTERN "*.pat" PATTERN "start.wts" PATTERN "*.csv" PATTERN "README.md")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "nettools developers <nettools@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "train small feed-forward neural networks and view their weights")
set(CPACK_PACKAGE_DESCRIPTION "nettrain trains three-layer feed-forward networks by batch \
back-propagation with momentum, and netscore scores a run's outputs against its patterns; netprep prepares a CSV \
file for them (patterns, start weights, a run file) and netinit writes random start weights; netsweep trains one \
network for every combination of learning rates, momentum factors, hidden units and seeds through GNU parallel, \
on this machine or over ssh, and tables and plots their held-out scores; wtbox shows a weight \
file's weights as box diagrams on the screen, and wtbox-export draws the same diagrams into PNG and SVG files \
without a screen.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# dpkg-shlibdeps (from dpkg-dev) derives Depends from the programs' libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Programs that netsweep starts: GNU parallel runs its jobs, gnuplot draws
# its plot; rsync and ssh take the jobs to other machines.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "parallel, gnuplot-nox")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "rsync, openssh-client")
set(CPACK_STRIP_FILES ON)
include(CPack)
