# qm_embed_assets(<target> <folder> <symbol> [DEPENDS <files or targets>...])
# Compiles the files of <folder> into <target> as the EmbeddedFrontendAssets
# `qm::<symbol>`: Brotli-compressed, keyed by URL path, with the scripts' hashes.
# The table is regenerated when anything in DEPENDS changes. Builds for release take Brotli's
# smallest output; the others a quick one, which saves a quarter of a minute at each frontend change.
function(qm_embed_assets target folder symbol)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND qm_embed_assets ${folder} ${output} ${symbol} $<IF:$<CONFIG:Release,RelWithDebInfo,MinSizeRel>,11,5>
    DEPENDS qm_embed_assets ${ARG_DEPENDS}
    COMMENT "Embedding ${folder}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
  # Data alone, regenerated on its own schedule: never batched with the target's code in a unity build.
  set_source_files_properties(${output} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
