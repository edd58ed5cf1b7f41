sw_add_test(tst_httptransport SOURCES tst_httptransport.cpp LIBS sync sync_testsupport TIMEOUT 180)
