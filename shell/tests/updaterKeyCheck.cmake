# The configure-time check of UPDATER_PUBLIC_KEY over a table of keys:
#   cmake -DFIXTURES=<shell/tests/fixtures/minisign> -P updaterKeyCheck.cmake
# short-id.pub is a real key whose id begins with zeros: minisign leaves
# them out of its comment line, so its base64 is shorter than most.
include(${CMAKE_CURRENT_LIST_DIR}/../buildInputs/updaterKey.cmake)

function(base64_of text out)
  execute_process(COMMAND sh -c "printf '%s' \"$1\" | base64 -w0" quorin-key "${text}"
                  OUTPUT_VARIABLE encoded COMMAND_ERROR_IS_FATAL ANY)
  set(${out} "${encoded}" PARENT_SCOPE)
endfunction()

file(READ ${FIXTURES}/key.pub key_file)
file(READ ${FIXTURES}/short-id.pub short_id_file)
string(REGEX MATCH "\n([^\n]+)" ignored "${key_file}")
set(key_line "${CMAKE_MATCH_1}")
string(SUBSTRING "${key_line}" 2 -1 key_line_tail)
string(SUBSTRING "${key_line}" 0 52 short_line)
string(REPLACE "\n" "\r\n" crlf_file "${key_file}")
string(REGEX REPLACE "\n$" "" no_final_newline "${key_file}")

# name | file text | accepted
set(cases
  "usual key|${key_file}|1"
  "key id with leading zeros|${short_id_file}|1"
  "CRLF line ends|${crlf_file}|1"
  "no final line end|${no_final_newline}|1"
  "the key line alone|${key_line}\n|0"
  "no untrusted comment|comment\n${key_line}\n|0"
  "short key line|untrusted comment: k\n${short_line}\n|0"
  "not an Ed key|untrusted comment: k\nRU${key_line_tail}\n|0"
  "a third line|${key_file}RWQ\n|0")

set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 text)
  list(GET fields 2 accepted)
  base64_of("${text}" key)
  quorin_check_updater_key("${key}" problem)
  if(accepted AND problem)
    string(APPEND failures "\n  ${name}: refused (${problem})")
  elseif(NOT accepted AND NOT problem)
    string(APPEND failures "\n  ${name}: accepted")
  endif()
endforeach()
foreach(bad "not base64!" "" "QUJD=A==")
  quorin_check_updater_key("${bad}" problem)
  if(NOT problem)
    string(APPEND failures "\n  \"${bad}\": accepted")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "updater key check:${failures}")
endif()
