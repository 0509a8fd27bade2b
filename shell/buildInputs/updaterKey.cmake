# quorin_check_updater_key(<key> <result-var>)
#
# Sets <result-var> to an empty text when <key> is the base64 of a whole
# minisign public-key file, else to the reason it is not. The file's shape
# is checked, not its length: minisign writes the key id in the comment
# line without leading zeros, so the comment (and with it the base64) is
# shorter for some keys.
#   untrusted comment: <anything>
#   base64("Ed" | key id (8 bytes) | Ed25519 key (32 bytes))   (56 characters)
# Runs at configure time and, for the tests, in script mode (cmake -P).
function(quorin_check_updater_key key result)
  set(why "")
  string(LENGTH "${key}" length)
  math(EXPR partial "${length} % 4")
  if(NOT key MATCHES "^[A-Za-z0-9+/]+=?=?$" OR NOT partial EQUAL 0)
    set(why "it is not base64 text")
  else()
    execute_process(COMMAND sh -c "printf '%s' \"$1\" | base64 -d" quorin-key "${key}"
                    OUTPUT_VARIABLE text RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed EQUAL 0)
      set(why "it is not base64 text")
    elseif(NOT text MATCHES "^untrusted comment:[^\r\n]*\r?\n([A-Za-z0-9+/]+)\r?\n?$")
      set(why "it is not a two-line minisign public-key file (an untrusted comment, then the key)")
    else()
      # 42 bytes are 56 base64 characters; "Ed" makes them begin with RW
      # and one of Q, R, S or T.
      string(LENGTH "${CMAKE_MATCH_1}" line_length)
      if(NOT line_length EQUAL 56 OR NOT CMAKE_MATCH_1 MATCHES "^RW[QRST]")
        set(why "its key line is not an Ed25519 minisign key")
      endif()
    endif()
  endif()
  set(${result} "${why}" PARENT_SCOPE)
endfunction()
