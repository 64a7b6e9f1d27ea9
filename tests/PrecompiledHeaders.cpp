// Compiled only to make the test programs' precompiled headers (tests/CMakeLists.txt).
