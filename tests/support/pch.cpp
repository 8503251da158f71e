// The unit that makes the tests' precompiled header (tests/support/CMakeLists.txt).
