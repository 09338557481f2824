# The learner web app built into the core: the front-end's build output (ui/learner-dist) becomes
# a generated source with every file as constant data, sorted by path. When node and the
# front-end project are present, the front-end is built first (npm ci when the lock file changed,
# then its "build:learner" script); without them whatever ui/learner-dist holds is embedded, and
# with nothing there the table is empty and the server shows its built-in page.

option(ZELTO_BUILD_LEARNER_WEB "Build the learner web app with npm when node is present" ON)

set(ZELTO_UI_DIR "${PROJECT_SOURCE_DIR}/ui")
set(ZELTO_LEARNER_DIST "${ZELTO_UI_DIR}/learner-dist")
set(ZELTO_LEARNER_ASSETS_CPP "${CMAKE_CURRENT_BINARY_DIR}/generated/learner_assets_table.cpp")

add_executable(zelto_embed_assets tools/embed_assets.cpp)

set(learner_web_depends zelto_embed_assets)

find_program(ZELTO_NPM npm)
set(ui_has_learner_build OFF)
if(ZELTO_BUILD_LEARNER_WEB AND ZELTO_NPM AND EXISTS "${ZELTO_UI_DIR}/package.json")
  file(READ "${ZELTO_UI_DIR}/package.json" ui_package)
  string(FIND "${ui_package}" "\"build:learner\"" learner_script_at)
  if(NOT learner_script_at EQUAL -1)
    set(ui_has_learner_build ON)
  endif()
endif()

if(ui_has_learner_build)
  set(ui_installed "${CMAKE_CURRENT_BINARY_DIR}/generated/ui-npm-ci.stamp")
  set(ui_built "${CMAKE_CURRENT_BINARY_DIR}/generated/ui-learner-build.stamp")
  add_custom_command(
    OUTPUT "${ui_installed}"
    COMMAND "${ZELTO_NPM}" ci --no-audit --no-fund
    COMMAND "${CMAKE_COMMAND}" -E touch "${ui_installed}"
    WORKING_DIRECTORY "${ZELTO_UI_DIR}"
    DEPENDS "${ZELTO_UI_DIR}/package.json" "${ZELTO_UI_DIR}/package-lock.json"
    COMMENT "Installing the front-end's packages"
    VERBATIM)
  # The front-end's own sources: everything in ui/ except installed packages and build output.
  file(GLOB ui_top CONFIGURE_DEPENDS "${ZELTO_UI_DIR}/*.json" "${ZELTO_UI_DIR}/*.ts"
       "${ZELTO_UI_DIR}/*.js" "${ZELTO_UI_DIR}/*.mjs" "${ZELTO_UI_DIR}/*.html")
  file(GLOB_RECURSE ui_sources CONFIGURE_DEPENDS "${ZELTO_UI_DIR}/src/*" "${ZELTO_UI_DIR}/learner/*"
       "${ZELTO_UI_DIR}/shared/*" "${ZELTO_UI_DIR}/public/*" "${ZELTO_UI_DIR}/build/*")
  add_custom_command(
    OUTPUT "${ui_built}"
    COMMAND "${ZELTO_NPM}" run build:learner
    COMMAND "${CMAKE_COMMAND}" -E touch "${ui_built}"
    WORKING_DIRECTORY "${ZELTO_UI_DIR}"
    DEPENDS "${ui_installed}" ${ui_top} ${ui_sources}
    COMMENT "Building the learner web app"
    VERBATIM)
  list(APPEND learner_web_depends "${ui_built}")
  # The desktop page is built from the same project: its build waits for this one install.
  add_custom_target(zelto_ui_packages DEPENDS "${ui_installed}")
  set(ZELTO_UI_SOURCES ${ui_top} ${ui_sources} PARENT_SCOPE)
endif()

file(GLOB_RECURSE learner_dist_files CONFIGURE_DEPENDS "${ZELTO_LEARNER_DIST}/*")
add_custom_command(
  OUTPUT "${ZELTO_LEARNER_ASSETS_CPP}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/generated"
  COMMAND zelto_embed_assets "${ZELTO_LEARNER_DIST}" "${ZELTO_LEARNER_ASSETS_CPP}"
  DEPENDS ${learner_web_depends} ${learner_dist_files}
  COMMENT "Embedding the learner web app"
  VERBATIM)
