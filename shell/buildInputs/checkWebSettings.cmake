# Fails the build when the web build in dist/ was made with other settings
# than this build's (a default server the pages offer that the updater and
# the shell do not use, say), or when there is no web build at all.
if(NOT EXISTS "${DIST}/index.html")
  message(FATAL_ERROR "${DIST}/index.html is missing: build the web interface first (scripts/build.sh)")
endif()
set(BUILT "${DIST}/web-settings.json")
foreach(file BUILT EXPECTED)
  if(NOT EXISTS "${${file}}")
    message(FATAL_ERROR "${${file}} is missing: build the web interface with scripts/build.sh")
  endif()
  file(READ "${${file}}" ${file}_json)
endforeach()
foreach(setting DEFAULT_SERVER_ORIGIN HOSTED_MCP_ORIGIN)
  string(JSON built ERROR_VARIABLE built_error GET "${BUILT_json}" ${setting})
  string(JSON expected GET "${EXPECTED_json}" ${setting})
  if(built_error OR NOT built STREQUAL expected)
    message(FATAL_ERROR "The web build in dist/ has ${setting} \"${built}\" but this build has \"${expected}\": "
                        "rebuild both with scripts/build.sh")
  endif()
endforeach()
