# Resource tables linked into test_platform_kernel: two tables, so that look-ups are
# shown to reach every registered table. The tests compare with the files themselves.
dravik_module_resources(${DRAVIK_TEST_PROGRAM} kernelTestResources
    DATA Alpha.txt resources/alpha.txt
    DATA 7 resources/seven.txt
    DATA AllBytes resources/allbytes.bin
    DATA Empty resources/empty.bin
    DATA Pointer resources/pointer.txt
    CURSOR Pointer resources/pointer.cur
    CURSOR 7 resources/pointer.cur)
dravik_module_resources(${DRAVIK_TEST_PROGRAM} kernelTestResourcesSecond
    DATA Beta.txt resources/beta.txt
    DATA 8 resources/eight.txt)
target_compile_definitions(${DRAVIK_TEST_PROGRAM} PRIVATE
    DRAVIK_KERNEL_RESOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/resources")
