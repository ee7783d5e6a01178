# PE32+ images that only the tests load, one source each in tests/images/,
# built with the driver image's compiler flags; each enters at TestImageEntry.
# An image with no absolute address has no base relocations and is loaded only
# at its ImageBase: the linker's default lies in the sanitizer's shadow, this
# one is free in both builds.
set(TEST_IMAGE_BASE 0x10000000)
set(TEST_IMAGE_DIR ${CMAKE_BINARY_DIR}/efi/test_images)
set(TEST_IMAGES)
foreach(name lingering_driver misaligned_pointers non_utf8_section non_utf8_entry_section
             exit_group kill_parent fork execve mmap_exec raw_write pool_smash call_loop
             alarm_blocked pool_hog wild_guid teardown_smash raw_exit)
  set(source ${CMAKE_SOURCE_DIR}/tests/images/${name}.cpp)
  set(object ${TEST_IMAGE_DIR}/${name}.obj)
  set(image ${TEST_IMAGE_DIR}/${name}.efi)
  add_custom_command(
    OUTPUT ${image}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TEST_IMAGE_DIR}
    COMMAND ${EFI_CXX} ${EFI_CXX_FLAGS} -c ${source} -o ${object}
    COMMAND ${EFI_LINK} /nologo /subsystem:efi_boot_service_driver /entry:TestImageEntry
            /nodefaultlib /Brepro /base:${TEST_IMAGE_BASE} /out:${image} ${object}
    DEPENDS ${source} ${CMAKE_SOURCE_DIR}/driver/firmware_services.h
            ${CMAKE_SOURCE_DIR}/tests/images/raw_syscall.h
    COMMENT "Test image ${name}.efi"
    VERBATIM)
  list(APPEND TEST_IMAGES ${image})
endforeach()
add_custom_target(test_images DEPENDS ${TEST_IMAGES})
