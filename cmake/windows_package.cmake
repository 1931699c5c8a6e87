# `make windows-package` (the windows-package target): in build-windows/,
# velquist-<version>-windows-x64.zip (the two programs and README.txt) and,
# with Debian's nsis, velquist-<version>-setup.exe (Program Files, a
# Start-menu entry, an uninstaller). tests/windows/check_package.sh checks both.
set(VQ_WINDOWS_README ${CMAKE_SOURCE_DIR}/resources/windows/README.txt)
set(VQ_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/velquist-${PROJECT_VERSION}-windows-x64.zip)
set(VQ_WINDOWS_INSTALLER ${CMAKE_BINARY_DIR}/velquist-${PROJECT_VERSION}-setup.exe)
set(zip_folder ${CMAKE_BINARY_DIR}/package/velquist-${PROJECT_VERSION})

find_program(VQ_MAKENSIS makensis REQUIRED)
add_custom_command(OUTPUT ${VQ_WINDOWS_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/package
    COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_folder}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:velquist> $<TARGET_FILE:velquist-sim>
            ${zip_folder}
    COMMAND ${CMAKE_COMMAND} -E copy ${VQ_WINDOWS_README} ${zip_folder}/README.txt
    COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/package
            ${CMAKE_COMMAND} -E tar cf ${VQ_WINDOWS_ZIP} --format=zip velquist-${PROJECT_VERSION}
    DEPENDS velquist velquist-sim ${VQ_WINDOWS_README}
    COMMENT "Windows zip")
add_custom_command(OUTPUT ${VQ_WINDOWS_INSTALLER}
    COMMAND ${VQ_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DBINARIES=${CMAKE_BINARY_DIR}
            -DREADME=${VQ_WINDOWS_README} -DOUTFILE=${VQ_WINDOWS_INSTALLER}
            ${CMAKE_SOURCE_DIR}/resources/windows/velquist.nsi
    DEPENDS velquist velquist-sim ${VQ_WINDOWS_README}
            ${CMAKE_SOURCE_DIR}/resources/windows/velquist.nsi
    COMMENT "Windows installer")
add_custom_target(windows-package ALL DEPENDS ${VQ_WINDOWS_ZIP} ${VQ_WINDOWS_INSTALLER})
