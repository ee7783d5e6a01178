# The boot manager check's boot target (qemu/boot_target/): an EFI
# application built by the driver image's freestanding toolchain.
set(BOOT_TARGET_SOURCE ${CMAKE_SOURCE_DIR}/qemu/boot_target/boot_target.cpp)
set(BOOT_TARGET_OBJECT ${EFI_DIR}/boot_target_obj/boot_target.obj)
set(BOOT_TARGET_IMAGE ${EFI_DIR}/BootTarget.efi)
add_custom_command(
  OUTPUT ${BOOT_TARGET_OBJECT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${EFI_DIR}/boot_target_obj
  COMMAND ${EFI_CXX} ${EFI_CXX_FLAGS} -MD -MF ${BOOT_TARGET_OBJECT}.d -c ${BOOT_TARGET_SOURCE}
          -o ${BOOT_TARGET_OBJECT}
  DEPENDS ${BOOT_TARGET_SOURCE}
  DEPFILE ${BOOT_TARGET_OBJECT}.d
  COMMENT "EFI boot target"
  VERBATIM)
# The compiler runtime comes from the firmware sources' objects; the linker
# keeps only what it reaches.
add_custom_command(
  OUTPUT ${BOOT_TARGET_IMAGE}
  COMMAND ${EFI_LINK} /nologo /subsystem:efi_application /entry:BootTargetEntry /nodefaultlib
          /Brepro /opt:ref /opt:icf /out:${BOOT_TARGET_IMAGE} ${BOOT_TARGET_OBJECT} ${EFI_OBJECTS}
  DEPENDS ${BOOT_TARGET_OBJECT} ${EFI_OBJECTS}
  COMMENT "Linking ${BOOT_TARGET_IMAGE}"
  VERBATIM)
add_custom_target(efi_boot_target ALL DEPENDS ${BOOT_TARGET_IMAGE})
