# The net program reads documents over http from a loopback web server on
# the build machine (tests/net/web_server.py), started before the program
# and stopped after it whatever the outcome. The program finds the server's
# port and folder in the state folder named by ZEM_NET_SERVER_STATE.
set(ZEM_NET_STATE ${CMAKE_CURRENT_BINARY_DIR}/win32_net_server)
set(ZEM_NET_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/web_server.sh)
add_test(NAME win32_net_server_start
  COMMAND sh ${ZEM_NET_SCRIPT} start ${ZEM_NET_STATE} ${CMAKE_SOURCE_DIR}/tests/net/web_server.py)
add_test(NAME win32_net_server_stop COMMAND sh ${ZEM_NET_SCRIPT} stop ${ZEM_NET_STATE})
set_tests_properties(win32_net_server_start PROPERTIES FIXTURES_SETUP win32_net_server TIMEOUT 30)
set_tests_properties(win32_net_server_stop PROPERTIES FIXTURES_CLEANUP win32_net_server TIMEOUT 30)

# The document is built by the test itself, with the tests' TIFF builder.
target_sources(test_win32_net PRIVATE ${CMAKE_SOURCE_DIR}/tools/tiffbuild/tiff_builder.cpp
  ${CMAKE_SOURCE_DIR}/tests/fixtures/param_names.cpp)
target_include_directories(test_win32_net PRIVATE ${CMAKE_SOURCE_DIR})

zem_wine_path(ZEM_NET_STATE_WINE ${ZEM_NET_STATE})
set_property(TEST win32_net APPEND PROPERTY FIXTURES_REQUIRED win32_net_server)
set_property(TEST win32_net APPEND PROPERTY ENVIRONMENT "ZEM_NET_SERVER_STATE=${ZEM_NET_STATE_WINE}")
# WinINet under Wine takes a proxy from these; loopback goes straight.
set_property(TEST win32_net PROPERTY ENVIRONMENT_MODIFICATION
  http_proxy=unset: HTTP_PROXY=unset: https_proxy=unset: HTTPS_PROXY=unset: ftp_proxy=unset: all_proxy=unset:)
# A server that stops answering fails the program rather than hanging it.
set_tests_properties(win32_net PROPERTIES TIMEOUT 180)
