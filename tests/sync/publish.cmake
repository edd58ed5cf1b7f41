sw_add_test(tst_publish SOURCES tst_publish.cpp LIBS sync testsupport)
