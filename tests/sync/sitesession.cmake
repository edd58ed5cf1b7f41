sw_add_test(tst_sitesession SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sitesession.cpp
  LIBS sync sync_testsupport testsupport TIMEOUT 600)
