# The program's icons, drawn at build time by tools/make_icons.py (Cairo through Debian's
# python3-cairo) into ${GLIM_ICON_DIR}; src/win/resources/icons.rc names them as icon groups
# 1 to 5. glim_use_icons(<target> <rc file>) lets a target's resource script find them and
# rebuild when they change.
set(GLIM_ICON_DIR ${PROJECT_BINARY_DIR}/generated/icons)
set(GLIM_ICON_FILES
    ${GLIM_ICON_DIR}/glimmet.ico ${GLIM_ICON_DIR}/tray_white.ico ${GLIM_ICON_DIR}/tray_navy.ico
    ${GLIM_ICON_DIR}/tray_white_update.ico ${GLIM_ICON_DIR}/tray_navy_update.ico)
set(GLIM_ICON_SHEET ${GLIM_ICON_DIR}/contact_sheet.png)

# Debian's own interpreter: the one python3-cairo belongs to, whatever else is on PATH.
find_program(GLIM_ICON_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT GLIM_ICON_PYTHON)
  find_program(GLIM_ICON_PYTHON NAMES python3 REQUIRED)
endif()
execute_process(COMMAND ${GLIM_ICON_PYTHON} -c "import cairo" RESULT_VARIABLE _glim_cairo_missing
                OUTPUT_QUIET ERROR_QUIET)
if(_glim_cairo_missing)
  message(FATAL_ERROR "${GLIM_ICON_PYTHON} cannot import cairo: run scripts/setup (python3-cairo)")
endif()

add_custom_command(
  OUTPUT ${GLIM_ICON_FILES} ${GLIM_ICON_SHEET}
  COMMAND ${GLIM_ICON_PYTHON} ${PROJECT_SOURCE_DIR}/tools/make_icons.py ${GLIM_ICON_DIR}
          --sheet ${GLIM_ICON_SHEET}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/make_icons.py
  COMMENT "Drawing the icons"
  VERBATIM)
add_custom_target(glim_icons DEPENDS ${GLIM_ICON_FILES} ${GLIM_ICON_SHEET})

function(glim_use_icons target rc_file)
  target_include_directories(${target} PRIVATE ${GLIM_ICON_DIR})
  set_property(SOURCE ${rc_file} APPEND PROPERTY OBJECT_DEPENDS ${GLIM_ICON_FILES})
  add_dependencies(${target} glim_icons)
endfunction()
