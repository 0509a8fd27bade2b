# Installs the build into a fresh prefix and checks what a desktop needs:
# the executable, a launcher entry that starts it and groups its windows,
# and the icons in the hicolor theme.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(entry "${PREFIX}/share/applications/com.quorin.desktop.desktop")
foreach(file bin/quorin share/applications/com.quorin.desktop.desktop
             share/icons/hicolor/32x32/apps/com.quorin.desktop.png
             share/icons/hicolor/scalable/apps/com.quorin.desktop.svg)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "missing after install: ${file}")
  endif()
endforeach()
execute_process(COMMAND test -x "${PREFIX}/bin/quorin" RESULT_VARIABLE not_executable)
if(not_executable)
  message(FATAL_ERROR "bin/quorin is not executable")
endif()

file(READ "${entry}" text)
foreach(line "Exec=${PREFIX}/bin/quorin %U" "Icon=com.quorin.desktop" "StartupWMClass=${WINDOW_CLASS}")
  string(FIND "${text}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the launcher entry lacks the line \"${line}\":\n${text}")
  endif()
endforeach()
find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
  execute_process(COMMAND ${VALIDATE} "${entry}" RESULT_VARIABLE invalid)
  if(invalid)
    message(FATAL_ERROR "desktop-file-validate refused the launcher entry")
  endif()
endif()
file(REMOVE_RECURSE "${PREFIX}")
