# Assembles a manual page: the template with its version, its date, and the
# generated lists put in place of their marker lines (.\" @NAME@).
#   cmake -DIN=... -DOUT=... -DMARKERS="NAME=file;NAME=file" -DVERSION=... -DDATE=... -P
file(READ "${IN}" page)
foreach(entry IN LISTS MARKERS)
  string(REGEX MATCH "^([A-Z_]+)=(.*)$" _ "${entry}")
  set(marker "${CMAKE_MATCH_1}")
  file(READ "${CMAKE_MATCH_2}" text)
  set(line ".\\\" @${marker}@\n")
  string(FIND "${page}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${IN}: the marker line of ${marker} is missing")
  endif()
  string(REPLACE "${line}" "${text}" page "${page}")
endforeach()
string(REPLACE "@PROJECT_VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@VYSETCNF_MAN_DATE@" "${DATE}" page "${page}")
if(page MATCHES "@[A-Z_]+@")
  message(FATAL_ERROR "${IN}: a marker was left: ${CMAKE_MATCH_0}")
endif()

file(WRITE "${OUT}.tmp" "${page}")
file(RENAME "${OUT}.tmp" "${OUT}")
