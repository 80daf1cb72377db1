# Assembles the manual page: the template with its version, its date, and
# the generated option and message lists put in place of their markers.
#   cmake -DIN=... -DOUT=... -DSYNOPSIS=... -DMODES=... -DOPTIONS=... -DMESSAGES=...
#         -DVERSION=... -DDATE=... -P
file(READ "${IN}" page)
file(READ "${SYNOPSIS}" synopsis)
file(READ "${MODES}" modes)
file(READ "${OPTIONS}" options)
file(READ "${MESSAGES}" messages)

foreach(marker SYNOPSIS MODES OPTIONS MESSAGES)
  set(line ".\\\" @${marker}@\n")
  string(FIND "${page}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${IN}: the marker line of ${marker} is missing")
  endif()
  string(TOLOWER "${marker}" var)
  string(REPLACE "${line}" "${${var}}" page "${page}")
endforeach()
string(REPLACE "@PROJECT_VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@VYSETCNF_MAN_DATE@" "${DATE}" page "${page}")
if(page MATCHES "@[A-Z_]+@")
  message(FATAL_ERROR "${IN}: a marker was left: ${CMAKE_MATCH_0}")
endif()

file(WRITE "${OUT}.tmp" "${page}")
file(RENAME "${OUT}.tmp" "${OUT}")
