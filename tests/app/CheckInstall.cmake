# Installs the build into a scratch prefix and checks that a desktop finds
# what it needs there, and that the installed program starts and quits cleanly.
# Run by ctest: cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -P CheckInstall.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${errors}")
endif()

foreach(path
    bin/vellumtrove
    share/applications/com.vellumtrove.Vellumtrove.desktop
    share/icons/hicolor/scalable/apps/com.vellumtrove.Vellumtrove.svg
    share/vellumtrove/resources/tag-vocabulary.json
    share/vellumtrove/resources/camera-metadata.json
    share/vellumtrove/resources/vision-tag-mapping.json)
  if(NOT EXISTS "${prefix}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

file(READ "${prefix}/share/applications/com.vellumtrove.Vellumtrove.desktop" entry)
foreach(line "Type=Application" "Exec=vellumtrove" "Icon=com.vellumtrove.Vellumtrove" "Name=Vellumtrove")
  string(FIND "${entry}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks ${line}")
  endif()
endforeach()
# desktop-file-utils is one of the packages scripts/setup.sh installs.
find_program(validate desktop-file-validate)
if(NOT validate)
  message(FATAL_ERROR "desktop-file-validate is missing: install desktop-file-utils (scripts/setup.sh)")
endif()
execute_process(COMMAND "${validate}" "${prefix}/share/applications/com.vellumtrove.Vellumtrove.desktop"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate: ${out}")
endif()

# --version and --help answer on a machine without any display.
foreach(option --version --help)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
            "${prefix}/bin/vellumtrove" ${option}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "vellumtrove ${option} without a display failed (${result}): ${out} ${err}")
  endif()
  if(option STREQUAL "--version" AND NOT out MATCHES "^Vellumtrove [0-9]+\\.[0-9]+")
    message(FATAL_ERROR "vellumtrove --version printed: ${out}")
  endif()
  if(option STREQUAL "--help")
    if(NOT out MATCHES "--version")
      message(FATAL_ERROR "vellumtrove --help printed: ${out}")
    endif()
    string(FIND "${out}" "quit-after-first-paint" developers)
    if(NOT developers EQUAL -1)
      message(FATAL_ERROR "vellumtrove --help lists the developers' option: ${out}")
    endif()
  endif()
endforeach()

# The installed program, away from the build tree, over a scratch catalogue.
file(MAKE_DIRECTORY "${WORK_DIR}/data" "${WORK_DIR}/config")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen "XDG_DATA_HOME=${WORK_DIR}/data" "XDG_CONFIG_HOME=${WORK_DIR}/config"
          --unset=VT_RESOURCES "${prefix}/bin/vellumtrove" --quit-after-first-paint
  WORKING_DIRECTORY "${WORK_DIR}"
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT result EQUAL 0 OR NOT out MATCHES "first-paint")
  message(FATAL_ERROR "the installed program did not start and quit cleanly (${result}): ${out} ${err}")
endif()
string(FIND "${err}" "Vocabulary seeded" seeded)
if(seeded EQUAL -1)
  message(FATAL_ERROR "the installed program did not read its vocabulary: ${err}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
