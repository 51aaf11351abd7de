# The character-variant table of the materials library, made at build time
# from Debian's OpenCC data (packages opencc and libopencc-data): the binary
# traditional-to-simplified character dictionary is dumped as text and turned
# into a C++ source. Nothing generated is kept in the repository.
find_program(QS_OPENCC_DICT opencc_dict REQUIRED)
set(QS_OPENCC_CHARACTERS /usr/share/opencc/TSCharacters.ocd2
  CACHE FILEPATH "OpenCC's traditional-to-simplified character dictionary")
if(NOT EXISTS ${QS_OPENCC_CHARACTERS})
  message(FATAL_ERROR "${QS_OPENCC_CHARACTERS} is missing: install libopencc-data (scripts/setup)")
endif()

set(QS_VARIANT_DIR ${CMAKE_BINARY_DIR}/generated/materials)
set(QS_VARIANT_TABLE_SOURCE ${QS_VARIANT_DIR}/variant_table.cpp)
add_custom_command(
  OUTPUT ${QS_VARIANT_TABLE_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QS_VARIANT_DIR}
  COMMAND ${QS_OPENCC_DICT} -i ${QS_OPENCC_CHARACTERS} -o ${QS_VARIANT_DIR}/TSCharacters.txt
          -f ocd2 -t text
  COMMAND ${QS_SYSTEM_PYTHON} ${CMAKE_SOURCE_DIR}/tools/make_variant_table.py
          ${QS_VARIANT_DIR}/TSCharacters.txt ${QS_VARIANT_TABLE_SOURCE}
  DEPENDS ${QS_OPENCC_CHARACTERS} ${CMAKE_SOURCE_DIR}/tools/make_variant_table.py
  COMMENT "Generating the character-variant table from OpenCC's data"
  VERBATIM)
