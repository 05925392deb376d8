# cmake -DMANIFESTO=<manifest.json> -DATTREZZO=<orvanto-mcp> -DUSCITA=<file.mcpb> -P ImpacchettaMcpb.cmake
#
# A zip of the manifest and of the helper at server/orvanto-mcp, executable.
set(lavoro "${USCITA}.d")
get_filename_component(cartella "${USCITA}" DIRECTORY)
file(REMOVE_RECURSE "${lavoro}")
file(MAKE_DIRECTORY "${lavoro}/server" "${cartella}")
file(COPY_FILE "${MANIFESTO}" "${lavoro}/manifest.json")
file(COPY "${ATTREZZO}" DESTINATION "${lavoro}/server"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
get_filename_component(nome "${ATTREZZO}" NAME)
if(NOT nome STREQUAL "orvanto-mcp")
  file(RENAME "${lavoro}/server/${nome}" "${lavoro}/server/orvanto-mcp")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${USCITA}" --format=zip manifest.json server/orvanto-mcp
  WORKING_DIRECTORY "${lavoro}" RESULT_VARIABLE esito)
file(REMOVE_RECURSE "${lavoro}")
if(NOT esito EQUAL 0)
  message(FATAL_ERROR "Packing ${USCITA} failed: ${esito}")
endif()
