find_package(Qt6 REQUIRED COMPONENTS Network)

# What the site-synchronization tests share: the reference cart server under lighttpd.
add_library(sync_testsupport STATIC
  ${CMAKE_CURRENT_LIST_DIR}/cartserverfixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cartserverfixture.h)
target_link_libraries(sync_testsupport PUBLIC Qt6::Core Qt6::Network)

sw_add_test(tst_cartserver SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cartserver.cpp
  LIBS sync_testsupport Qt6::Network TIMEOUT 180)
