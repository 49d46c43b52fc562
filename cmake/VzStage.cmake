# Staging: a folder of its own under the build tree holding a copy of the driver and, if asked, one
# variant of the simulated card library beside it, as a user would install them. Tests and the demo
# load the driver from such a folder; the build's own output folder never holds a card library.
#
#   vz_stage(<name> [CARD <variant>])
# creates target stage_<name> and sets VZ_STAGE_DIR_<name> to ${CMAKE_BINARY_DIR}/stage/<name>.
function(vz_stage name)
  cmake_parse_arguments(arg "" "CARD" "" ${ARGN})
  set(dir "${CMAKE_BINARY_DIR}/stage/${name}")
  if(VZ_WINDOWS)
    set(card_file korvudll.dll)
  else()
    set(card_file korvudll.so)
  endif()
  set(commands COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
               COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:vazaver> "${dir}/")
  set(depends vazaver)
  if(arg_CARD)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_if_different
         "${KORVU_SIM_DIR}/${arg_CARD}/${card_file}" "${dir}/${card_file}")
    list(APPEND depends korvu_sim_all)
  endif()
  add_custom_target(stage_${name} ALL ${commands} DEPENDS ${depends} VERBATIM)
  set(VZ_STAGE_DIR_${name} "${dir}" PARENT_SCOPE)
endfunction()
