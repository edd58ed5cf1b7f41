sw_add_test(tst_siteprotocol SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_siteprotocol.cpp LIBS sync)
