# The resource table linked into test_frame_storage, including the program's built-in
# translation table "translation.xml".
dravik_module_resources(${DRAVIK_TEST_PROGRAM} storageTestResources
    DATA ModuleText resources/moduletext.txt
    DATA 42 resources/numbered.txt
    DATA Shared resources/shared.txt
    CURSOR Shared resources/shared.cur
    DATA Empty resources/empty.bin
    DATA translation.xml resources/translation.xml
    DATA MoreTranslations resources/moretranslations.xml
    DATA BrokenTranslations resources/brokentranslations.xml)
target_compile_definitions(${DRAVIK_TEST_PROGRAM} PRIVATE
    DRAVIK_STORAGE_RESOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/resources")
