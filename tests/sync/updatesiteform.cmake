sw_add_test(tst_updatesiteform SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_updatesiteform.cpp
  LIBS sync_ui shell_ui sync_testsupport GUI TIMEOUT 180)
