# Builds the front end, makes the editor fonts, and packs everything into one
# Brotli-compressed blob linked into the executables.

set(QS_FRONTEND_DIR ${CMAKE_SOURCE_DIR}/frontend)
set(QS_ASSET_DIR ${CMAKE_BINARY_DIR}/assets)
set(QS_FONT_DIR ${QS_ASSET_DIR}/fonts)
find_program(NPM_PROGRAM npm REQUIRED)
set(QS_SYSTEM_PYTHON /usr/bin/python3 CACHE FILEPATH "Python with fontTools and brotli")
set(QS_NOTO_DIR /usr/share/fonts/opentype/noto CACHE PATH "Noto CJK collections")
set(QS_NOTO_COPYRIGHT /usr/share/doc/fonts-noto-cjk/copyright CACHE FILEPATH "Noto CJK licence")

file(GLOB_RECURSE QS_FRONTEND_SOURCES CONFIGURE_DEPENDS
  ${QS_FRONTEND_DIR}/src/*
  ${QS_FRONTEND_DIR}/public/*
  ${QS_FRONTEND_DIR}/*.html)
list(APPEND QS_FRONTEND_SOURCES
  ${QS_FRONTEND_DIR}/package.json
  ${QS_FRONTEND_DIR}/package-lock.json
  ${QS_FRONTEND_DIR}/vite.config.ts
  # A file removed from public/ leaves no newer input behind; a change of this
  # file (as when fonts/ left public/) still rebuilds dist/ once.
  ${CMAKE_CURRENT_LIST_FILE})

set(QS_FRONTEND_STAMP ${QS_ASSET_DIR}/frontend.stamp)
add_custom_command(
  OUTPUT ${QS_FRONTEND_STAMP}
  COMMAND ${NPM_PROGRAM} run --silent build
  COMMAND ${CMAKE_COMMAND} -E touch ${QS_FRONTEND_STAMP}
  WORKING_DIRECTORY ${QS_FRONTEND_DIR}
  DEPENDS ${QS_FRONTEND_SOURCES}
  COMMENT "Building the front end"
  VERBATIM)

# Each face is cut into slices by Unicode range (see tools/make_editor_font.py);
# the rules of both faces make /fonts/editor-fonts.css. The slices are rebuilt
# only when the script or the system's collection changes.
set(QS_FONT_PARTS_DIR ${QS_ASSET_DIR}/font-parts)
set(QS_FONT_PARTS)
function(qs_editor_font face collection suffix label)
  set(part ${QS_FONT_PARTS_DIR}/editor-${face}.css)
  add_custom_command(
    OUTPUT ${part}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QS_FONT_DIR} ${QS_FONT_PARTS_DIR}
    COMMAND ${QS_SYSTEM_PYTHON} ${CMAKE_SOURCE_DIR}/tools/make_editor_font.py slice
            ${QS_NOTO_DIR}/${collection} ${suffix} ${label} editor-${face} ${QS_FONT_DIR} ${part}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/make_editor_font.py ${QS_NOTO_DIR}/${collection}
    COMMENT "Cutting ${collection} into editor-${face} slices"
    VERBATIM)
  add_custom_command(
    OUTPUT ${QS_FONT_DIR}/editor-${face}-LICENSE.txt
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QS_FONT_DIR}
    COMMAND ${QS_SYSTEM_PYTHON} ${CMAKE_SOURCE_DIR}/tools/make_font_licence.py
            ${QS_NOTO_COPYRIGHT} ${label} ${QS_FONT_DIR}/editor-${face}-LICENSE.txt
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/make_font_licence.py
    VERBATIM)
  set(QS_FONT_PARTS ${QS_FONT_PARTS} ${part} PARENT_SCOPE)
endfunction()
qs_editor_font(sans NotoSansCJK-Regular.ttc "Sans CJK SC" "Quillstead Sans")
qs_editor_font(serif NotoSerifCJK-Regular.ttc "Serif CJK SC" "Quillstead Serif")
add_custom_command(
  OUTPUT ${QS_FONT_DIR}/editor-fonts.css
  COMMAND ${QS_SYSTEM_PYTHON} ${CMAKE_SOURCE_DIR}/tools/make_editor_font.py join
          ${QS_FONT_DIR}/editor-fonts.css ${QS_FONT_PARTS}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/make_editor_font.py ${QS_FONT_PARTS}
  VERBATIM)
set(QS_FONT_FILES
  ${QS_FONT_DIR}/editor-fonts.css
  ${QS_FONT_DIR}/editor-sans-LICENSE.txt ${QS_FONT_DIR}/editor-serif-LICENSE.txt)

# The packer is a build-time tool; it runs on the build machine.
add_executable(qs-pack-assets tools/pack_assets.cpp)
target_compile_features(qs-pack-assets PRIVATE cxx_std_23)
target_link_libraries(qs-pack-assets PRIVATE PkgConfig::BROTLI)

set(QS_ASSET_BLOB ${QS_ASSET_DIR}/assets.bin)
set(QS_ASSET_INDEX ${QS_ASSET_DIR}/assets_index.cpp)
add_custom_command(
  OUTPUT ${QS_ASSET_BLOB} ${QS_ASSET_INDEX}
  COMMAND qs-pack-assets ${QS_ASSET_BLOB} ${QS_ASSET_INDEX}
          /=${QS_FRONTEND_DIR}/dist /fonts/=${QS_FONT_DIR}
  DEPENDS qs-pack-assets ${QS_FRONTEND_STAMP} ${QS_FONT_FILES}
  COMMENT "Packing the embedded assets"
  VERBATIM)
add_custom_target(quillstead_assets DEPENDS ${QS_ASSET_BLOB} ${QS_ASSET_INDEX})

configure_file(${CMAKE_SOURCE_DIR}/src/assets/assets_blob.S.in ${QS_ASSET_DIR}/assets_blob.S @ONLY)
set_source_files_properties(${QS_ASSET_DIR}/assets_blob.S PROPERTIES OBJECT_DEPENDS ${QS_ASSET_BLOB})
set(QS_ASSET_SOURCES ${QS_ASSET_INDEX} ${QS_ASSET_DIR}/assets_blob.S)
