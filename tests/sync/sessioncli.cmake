sw_add_test(tst_sessioncli SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sessioncli.cpp
  LIBS sync sync_testsupport TIMEOUT 180)
target_compile_definitions(tst_sessioncli PRIVATE SESSION_PROGRAM="$<TARGET_FILE:shopwarden-session>")
add_dependencies(tst_sessioncli shopwarden-session)
