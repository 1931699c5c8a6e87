# `cmake --install` into a fresh prefix: the programs, and with the desktop
# window its own program, its launcher entry and icon, named after the
# window's application id so that desktops match the running window to its
# entry. The installed velquist must find and start the installed window.
#   cmake -DBUILD=<build dir> -DDESKTOP=ON|OFF -P install_layout.cmake
set(prefix "${BUILD}/install-layout-test")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${prefix}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()

set(expected bin/velquist bin/velquist-sim)
set(entry "${prefix}/share/applications/app.velquist.scan.desktop")
if(DESKTOP)
    list(APPEND expected libexec/velquist-window
                         share/applications/app.velquist.scan.desktop
                         share/icons/hicolor/scalable/apps/app.velquist.scan.svg)
endif()
foreach(file IN LISTS expected)
    if(NOT EXISTS "${prefix}/${file}")
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
if(NOT DESKTOP AND EXISTS "${entry}")
    message(FATAL_ERROR "a launcher entry was installed for a build without the window")
endif()
if(DESKTOP)
    file(READ "${entry}" text)
    foreach(line "Exec=velquist" "Icon=app.velquist.scan" "StartupWMClass=app.velquist.scan"
                 "Type=Application")
        string(FIND "${text}" "\n${line}\n" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "the launcher entry lacks the line ${line}")
        endif()
    endforeach()
    # The window program reads its test script before it opens a display, so
    # this shows without one that velquist started the installed window.
    execute_process(COMMAND "${prefix}/bin/velquist" --test-script /nonexistent/vq-script.js
                    RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_QUIET)
    string(FIND "${errors}" "test script: cannot read /nonexistent/vq-script.js" at)
    if(NOT status EQUAL 2 OR at EQUAL -1)
        message(FATAL_ERROR "the installed velquist did not start its window: ${status} ${errors}")
    endif()
endif()
file(REMOVE_RECURSE "${prefix}")
