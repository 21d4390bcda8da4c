# qm_embed_file(<target> <input file> <symbol>)
# Compiles <input file> into <target> as `std::string_view const qm::<symbol>`,
# regenerated whenever the file changes.
set(QM_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedFileScript.cmake)

function(qm_embed_file target input symbol)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol} -P ${QM_EMBED_SCRIPT}
    DEPENDS ${input} ${QM_EMBED_SCRIPT}
    COMMENT "Embedding ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
  # Data alone, regenerated on its own schedule: never batched with the target's code in a unity build.
  set_source_files_properties(${output} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
