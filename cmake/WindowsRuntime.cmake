# The mingw-w64 build's programs run from bin/ as they would once installed:
# the DLLs they load are copied beside them there. From the prefix of
# scripts/windows-deps: Qt's and the libraries' DLLs and the plug-ins Ruvelo
# uses (the windows platform, offscreen for the tests, the windowsvista
# style); from the compiler: the C++ runtime and winpthreads.
set(bin ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
file(GLOB runtime ${RUVELO_WINDOWS_DEPS}/bin/*.dll)
foreach(name libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
                  OUTPUT_VARIABLE dll OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(dll "${dll}" REALPATH)
  if(NOT EXISTS "${dll}")
    message(FATAL_ERROR "The compiler's ${name} was not found.")
  endif()
  list(APPEND runtime ${dll})
endforeach()
set(copies ${CMAKE_COMMAND} -E copy_if_different ${runtime} ${bin})
foreach(folder_plugin platforms=QWindowsIntegrationPlugin platforms=QOffscreenIntegrationPlugin
                      styles=QWindowsVistaStylePlugin)
  string(REPLACE "=" ";" parts ${folder_plugin})
  list(GET parts 0 folder)
  list(GET parts 1 plugin)
  list(APPEND copies COMMAND ${CMAKE_COMMAND} -E make_directory ${bin}/${folder}
       COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Qt6::${plugin}> ${bin}/${folder})
endforeach()
add_custom_target(windows-runtime ALL COMMAND ${copies} VERBATIM)
