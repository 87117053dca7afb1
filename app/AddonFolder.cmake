# The add-on folder beside the executable: the encoder list and the encoder programs it names.
# The programs are the system's own, reached through symbolic links made at configure time;
# a program that is not installed gets no link and is then not offered.
set(TAMBERLO_ADDON_DIR ${CMAKE_CURRENT_BINARY_DIR}/addon.mac)
file(MAKE_DIRECTORY ${TAMBERLO_ADDON_DIR})
configure_file(${PROJECT_SOURCE_DIR}/addon.mac/encoder.inf ${TAMBERLO_ADDON_DIR}/encoder.inf
               COPYONLY)
foreach(encoder lame oggenc flac)
  find_program(TAMBERLO_ENCODER_${encoder} ${encoder})
  if(TAMBERLO_ENCODER_${encoder})
    file(CREATE_LINK ${TAMBERLO_ENCODER_${encoder}} ${TAMBERLO_ADDON_DIR}/${encoder} SYMBOLIC)
  else()
    message(STATUS "Encoder ${encoder} not found: it will not be offered for export")
  endif()
endforeach()
