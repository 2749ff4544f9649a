# fendo_man_page(SOURCE SYSTEM OUTPUT): the man page of one system, linux
# or windows, from the one source of both. The source says which lines are
# whose with comment lines of their own: after `.\" linux:` come lines of
# the Linux page only, after `.\" windows:` lines of the Windows page only
# (the zip's README.txt), and `.\" both:` goes back to the lines of both.
# The version and contact are filled in as configure_file fills them in.
function(fendo_man_page source system output)
  file(READ ${source} rest)
  set(page "")
  set(owner both)
  set(number 0)
  while(NOT rest STREQUAL "")
    string(FIND "${rest}" "\n" end)
    if(end EQUAL -1)
      set(line "${rest}")
      set(rest "")
    else()
      math(EXPR next "${end} + 1")
      string(SUBSTRING "${rest}" 0 ${next} line)
      string(SUBSTRING "${rest}" ${next} -1 rest)
    endif()
    math(EXPR number "${number} + 1")
    if(line MATCHES "^\\.\\\\\" (linux|windows|both):\n$")
      if(CMAKE_MATCH_1 STREQUAL owner)
        message(FATAL_ERROR "${source}:${number}: the lines are ${owner}'s already")
      endif()
      set(owner ${CMAKE_MATCH_1})
    elseif(line MATCHES "^\\.\\\\\" *[A-Za-z]+ *:")
      # A misspelt marker would hand one system's lines to the other unseen.
      message(FATAL_ERROR "${source}:${number}: not a marker: ${line}")
    elseif(owner STREQUAL "both" OR owner STREQUAL system)
      string(APPEND page "${line}")
    endif()
  endwhile()
  if(NOT owner STREQUAL "both")
    message(FATAL_ERROR "${source}: the ${owner} lines are not ended by `.\\\" both:'")
  endif()
  file(CONFIGURE OUTPUT ${output} CONTENT "${page}" @ONLY)
endfunction()
