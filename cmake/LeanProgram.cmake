# The link of a program that starts once per event: little for the dynamic loader to do and
# nothing in its file that a run does not read.
#
# morvik_lean_program(<target> <stage folder>) links <target> as a position-independent
# executable with its relative relocations packed (where the linker can), drops unreferenced
# sections, and with the static POCO also takes libstdc++ and libgcc in statically, so that only
# libc is loaded. The target is built in ${CMAKE_BINARY_DIR}/program with its debug information;
# the stage receives a stripped copy. Sanitizer builds stay as they are and stage an unstripped
# copy, for readable reports.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" MORVIK_LINKER_PACKS_RELOCATIONS)

function(morvik_lean_program target stage)
  get_target_property(name ${target} OUTPUT_NAME)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/program)
  if(MORVIK_SANITIZE)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${stage}/${name}
      VERBATIM)
    return()
  endif()
  target_link_options(${target} PRIVATE -pie -Wl,--gc-sections -Wl,--as-needed)
  if(MORVIK_LINKER_PACKS_RELOCATIONS)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
  if(MORVIK_POCO_STATIC)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_STRIP} --strip-all -o ${stage}/${name} $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
