sw_add_test(tst_syncrules SOURCES tst_syncrules.cpp LIBS sync)
sw_add_test(tst_syncdialogs SOURCES tst_syncdialogs.cpp LIBS sync_ui GUI)
