# quorin_dev_server_origin(<url> <origin-var> <problem-var>)
#
# A development build loads its pages from a development server on this
# machine instead of the embedded web build. <url> must be plain http on a
# loopback address with a port: http://127.0.0.1:1420, http://localhost:5173/,
# http://[::1]:1420. Sets <origin-var> to the origin as the web view writes
# it (lower case, no default port, no final slash), which is what the
# shell's page-origin checks compare against, and <problem-var> to an empty
# text; else <origin-var> to an empty text and <problem-var> to the reason.
# Runs at configure time and, for the tests, in script mode (cmake -P).
function(quorin_dev_server_origin url origin_var problem_var)
  set(origin "")
  set(why "")
  string(TOLOWER "${url}" lower)
  if(NOT lower MATCHES "^http://")
    set(why "must be a plain http address (http://127.0.0.1:PORT), not \"${url}\"")
  elseif(NOT lower MATCHES "^http://(\\[[^]/]*\\]|[a-z0-9.-]+):([0-9]+)/?$")
    set(why "must be http://HOST:PORT, with a port and nothing after it, not \"${url}\"")
  else()
    set(host "${CMAKE_MATCH_1}")
    set(port "${CMAKE_MATCH_2}")
    set(octets_ok FALSE)
    if(host STREQUAL "localhost" OR host STREQUAL "[::1]")
      set(octets_ok TRUE)
    elseif(host MATCHES "^127\\.(0|[1-9][0-9]?[0-9]?)\\.(0|[1-9][0-9]?[0-9]?)\\.(0|[1-9][0-9]?[0-9]?)$")
      # Leading zeros are refused: the web view reads such parts as octal.
      set(octets_ok TRUE)
      foreach(part "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" "${CMAKE_MATCH_3}")
        if(part GREATER 255)
          set(octets_ok FALSE)
        endif()
      endforeach()
    endif()
    if(NOT octets_ok)
      set(why "must name a loopback address (127.x.y.z, localhost or [::1]), not \"${url}\"")
    else()
      string(LENGTH "${port}" port_digits)
      if(port_digits GREATER 5)
        set(why "has a port above 65535: \"${url}\"")
      else()
        math(EXPR port "${port}")
        if(port LESS 1 OR port GREATER 65535)
          set(why "has a port outside 1 to 65535: \"${url}\"")
        elseif(port EQUAL 80)
          set(origin "http://${host}")
        else()
          set(origin "http://${host}:${port}")
        endif()
      endif()
    endif()
  endif()
  set(${origin_var} "${origin}" PARENT_SCOPE)
  set(${problem_var} "${why}" PARENT_SCOPE)
endfunction()
