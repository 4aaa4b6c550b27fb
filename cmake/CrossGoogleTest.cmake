# GoogleTest for a cross build: Debian's libgtest-dev ships its sources, built here with the
# cross compiler; its own CMakeLists gives them the names find_package(GTest) gives a native
# build (GTest::gtest, GTest::gtest_main, GTest::gmock).
set(KOLBIX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${KOLBIX_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
