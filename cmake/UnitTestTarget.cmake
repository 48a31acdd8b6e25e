# morvik_unit_tests: every test program of tests/ but the end-to-end ones (test_e2e...), with what
# they run; the sanitizer builds build this instead of everything.
get_property(MORVIK_TEST_TARGETS DIRECTORY ${CMAKE_SOURCE_DIR}/tests PROPERTY BUILDSYSTEM_TARGETS)
list(FILTER MORVIK_TEST_TARGETS EXCLUDE REGEX "^test_e2e($|_)")
add_custom_target(morvik_unit_tests)
add_dependencies(morvik_unit_tests ${MORVIK_TEST_TARGETS})
