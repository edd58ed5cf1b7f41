sw_add_test(tst_syncrules SOURCES tst_syncrules.cpp LIBS sync)
