# The session program killed at chosen moments of an import, on a full disk and on a
# read-only folder; a copy of shopwarden-session that can kill itself is built for it.
add_executable(killingsession ${CMAKE_CURRENT_LIST_DIR}/killingsession.cpp)
target_link_libraries(killingsession PRIVATE sync)
sw_add_test(tst_sessionfaults SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sessionfaults.cpp
  LIBS sync sync_testsupport TIMEOUT 600)
target_compile_definitions(tst_sessionfaults PRIVATE KILLING_SESSION_PROGRAM="$<TARGET_FILE:killingsession>")
add_dependencies(tst_sessionfaults killingsession)
