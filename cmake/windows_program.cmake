# The shipped uninstall.exe: a GUI program for Windows 4.0 and later that links no run-time
# library at all, only the four system DLLs.
enable_language(RC)

# No default system libraries: the program names the four DLLs it imports itself.
set(CMAKE_CXX_STANDARD_LIBRARIES "")

add_executable(uninstall
  ${PROGRAM_SOURCES}
  src/app/program_start.cpp
  src/app/compiler_support.cpp
  src/app/app_resources.rc
)
set_target_properties(uninstall PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# The resource compiler reads these files, but the build would not see them change.
set_source_files_properties(src/app/app_resources.rc PROPERTIES OBJECT_DEPENDS
  "${CMAKE_SOURCE_DIR}/src/app/uninstall.ico;${CMAKE_SOURCE_DIR}/src/app/uninstall.manifest")
target_include_directories(uninstall PRIVATE src)
# Optimised for size first (-Oz), with no stack kept for spills the code could do without
# (-fconserve-stack) and loops not copied ahead of their tests (-fno-tree-ch): 96 bytes less
# code. Constants are not given a section each: packed together, they need 68 bytes less
# padding, and the linker still drops every function that nothing calls.
# Constants are aligned as the ABI asks (-malign-data=abi), not to 32 bytes for vector loads that
# this program never makes: 344 bytes less padding among them.
# The whole program is optimised as one at the link (-flto): functions that only this program
# calls take their arguments in registers, and what one file's constants share is merged, 456
# bytes less. The objects keep their own code as well (-ffat-lto-objects), so that the size
# table can still tell each source file's share. The code is made at the link, so the link is
# given the same options, the warnings among them: a frame of a page or more, which this program
# built without stack probes must not have, can only be seen there.
set(PROGRAM_CODE_OPTIONS
  -Oz -fconserve-stack -fno-tree-ch -Wall -Wextra -Werror -Wframe-larger-than=3500
  -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-stack-protector
  -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-ident
  -ffunction-sections -fno-tree-loop-distribute-patterns -mno-stack-arg-probe
  -malign-data=abi -fno-inline-small-functions -flto)
target_compile_options(uninstall PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:${PROGRAM_CODE_OPTIONS} -ffat-lto-objects>
)
target_link_options(uninstall PRIVATE
  ${PROGRAM_CODE_OPTIONS}
  -nostdlib -nostartfiles -s
  -Wl,--subsystem,windows:4.0
  -Wl,--major-os-version,4 -Wl,--minor-os-version,0
  -Wl,--gc-sections
  -Wl,--dynamicbase -Wl,--nxcompat -Wl,--enable-reloc-section
  -Wl,--no-insert-timestamp
  -Wl,-T,${CMAKE_SOURCE_DIR}/cmake/uninstall.ld
)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  target_link_options(uninstall PRIVATE -Wl,--disable-high-entropy-va)
else()
  # The 32-bit Windows ABI keeps the stack 4-byte aligned; asking for 16 only adds code. Nothing
  # unwinds this program's stack (no exceptions, no handlers), so it needs no frame pointers:
  # 256 bytes less code, one 512-byte block of the file.
  target_compile_options(uninstall PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-mpreferred-stack-boundary=2 -fomit-frame-pointer>)
  target_link_options(uninstall PRIVATE -mpreferred-stack-boundary=2 -fomit-frame-pointer)
endif()
set_target_properties(uninstall PROPERTIES LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/uninstall.ld)
target_link_libraries(uninstall PRIVATE kernel32 user32 advapi32 shell32)

# The linker leaves the checksum empty; Windows checks it only for drivers, but scanners read an
# empty or wrong one as a mark of a file changed after it was built.
# The icon is only read, though the linker marks its section writable.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(TARGET uninstall POST_BUILD
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/finish_pe_file.py $<TARGET_FILE:uninstall>
  VERBATIM)

option(BUILD_TEST_TOOLS "Build the Windows-side helpers of the end-to-end tests" OFF)
if(BUILD_TEST_TOOLS)
  add_subdirectory(tests/wine/tools)
endif()
