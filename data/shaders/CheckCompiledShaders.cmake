# Fails when the committed compiled-in shaders differ from what kepack makes of
# data/shaders now (run the target regen_shader_blobs and commit the result).
get_filename_component(out_dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir})
execute_process(COMMAND ${KEPACK} blob ${SHADERS} ${OUT} ${NAMES} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "kepack blob failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${COMMITTED} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} is out of date: build the target regen_shader_blobs")
endif()
