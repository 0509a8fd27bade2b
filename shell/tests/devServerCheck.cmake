# The configure-time rule of DEV_SERVER_URL over a table of addresses, then
# one real configure with an outside address, which must stop with the
# rule's message:
#   cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<scratch folder> -P devServerCheck.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../buildInputs/devServer.cmake)

# address | origin the shell then accepts ("-" when refused)
set(cases
  "http://127.0.0.1:1420|http://127.0.0.1:1420"
  "http://127.0.0.1:1420/|http://127.0.0.1:1420"
  "http://localhost:5173|http://localhost:5173"
  "HTTP://LocalHost:5173/|http://localhost:5173"
  "http://[::1]:1420|http://[::1]:1420"
  "http://127.1.2.3:01420|http://127.1.2.3:1420"
  "http://127.0.0.1:80|http://127.0.0.1"
  "https://127.0.0.1:1420|-"
  "ws://127.0.0.1:1420|-"
  "http://127.0.0.1|-"
  "http://127.0.0.1:0|-"
  "http://127.0.0.1:65536|-"
  "http://127.0.0.1:1420/index.html|-"
  "http://127.0.0.1:1420?x=1|-"
  "http://user@127.0.0.1:1420|-"
  "http://192.168.1.10:1420|-"
  "http://0.0.0.0:1420|-"
  "http://10.0.0.1:1420|-"
  "http://127.0.0.010:1420|-"
  "http://127.0.0.256:1420|-"
  "http://127.0.0:1420|-"
  "http://localhost.example.com:1420|-"
  "http://example.com:1420|-"
  "http://[::2]:1420|-"
  "quorin://app|-")

set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 url)
  list(GET fields 1 expected)
  quorin_dev_server_origin("${url}" origin problem)
  if(expected STREQUAL "-")
    if(NOT problem OR NOT origin STREQUAL "")
      string(APPEND failures "\n  ${url}: accepted as ${origin}")
    endif()
  elseif(problem)
    string(APPEND failures "\n  ${url}: refused (${problem})")
  elseif(NOT origin STREQUAL expected)
    string(APPEND failures "\n  ${url}: origin ${origin}, expected ${expected}")
  endif()
endforeach()

# The rule is wired into the configure: it stops before anything is built.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -DDEV_SERVER_URL=http://example.com:1420
                RESULT_VARIABLE configure_result OUTPUT_VARIABLE configure_output ERROR_VARIABLE configure_output)
file(REMOVE_RECURSE ${WORK_DIR})
if(configure_result EQUAL 0)
  string(APPEND failures "\n  a configure with DEV_SERVER_URL=http://example.com:1420 succeeded")
elseif(NOT configure_output MATCHES "DEV_SERVER_URL must name a loopback address")
  string(APPEND failures "\n  the configure failed without the rule's message:\n${configure_output}")
endif()

if(failures)
  message(FATAL_ERROR "DEV_SERVER_URL rule:${failures}")
endif()
