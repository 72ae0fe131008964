# The Qt-free DDEML pieces, in both Windows builds: the client's parts the
# program's Windows tests use, and gmclient-dde, the DDEML server stand-in.
add_library(goldmine_windows STATIC
  goldmine/AnsiText.cpp goldmine/AnsiText.h
  goldmine/DdemlClient.cpp goldmine/DdemlClient.h)
target_include_directories(goldmine_windows PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(goldmine_windows PUBLIC WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
target_link_libraries(goldmine_windows PUBLIC user32)

add_executable(gmclient-dde standin/gmclient/DdemlServe.cpp
  standin/gmclient/DdemlServer.cpp standin/gmclient/DdemlServer.h)
target_link_libraries(gmclient-dde PRIVATE goldmine_windows shell32 user32)
foreach(target goldmine_windows gmclient-dde)
  set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
endforeach()
