# The driver as a PE32+ EFI boot service driver: the firmware sources built
# freestanding with clang++ for the x86_64 Windows COFF target, linked by
# lld-link with no imports and with base relocations.
find_program(EFI_CXX NAMES clang++ clang++-14 REQUIRED)
find_program(EFI_LINK NAMES lld-link lld-link-14 REQUIRED)
find_program(EFI_READOBJ NAMES llvm-readobj llvm-readobj-14 REQUIRED)

# The flash budget of the image file. The build prints the section sizes
# every time; with the check on, an image over the budget fails the build
# (and the image size test holds it to the same figure).
set(BP_EFI_IMAGE_BUDGET 16384 CACHE STRING "Largest BoardPolicyDxe.efi file, in bytes")
option(BP_EFI_IMAGE_BUDGET_CHECK "Fail the build when the EFI image exceeds its budget" ON)
if(BP_EFI_IMAGE_BUDGET_CHECK)
  set(EFI_SIZE_LIMIT ${BP_EFI_IMAGE_BUDGET})
else()
  set(EFI_SIZE_LIMIT 0)
endif()

set(EFI_DIR ${CMAKE_BINARY_DIR}/efi)
set(EFI_IMAGE ${EFI_DIR}/BoardPolicyDxe.efi)
set(EFI_ENTRY BoardPolicyImageEntry)
set(EFI_CXX_FLAGS
  --target=x86_64-unknown-windows -std=c++17 -ffreestanding -fno-exceptions -fno-rtti
  -fno-threadsafe-statics -fno-c++-static-destructors -mno-stack-arg-probe
  -mgeneral-regs-only -Os -ffunction-sections -fdata-sections
  -Wall -Wextra -Werror=global-constructors -Werror=exit-time-destructors
  -I${CMAKE_SOURCE_DIR})

set(EFI_OBJECTS)
foreach(source ${FIRMWARE_SOURCES})
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
  string(REPLACE "/" "_" stem ${relative})
  string(REGEX REPLACE "\\.cpp$" ".obj" object ${stem})
  set(object ${EFI_DIR}/obj/${object})
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${EFI_DIR}/obj
    COMMAND ${EFI_CXX} ${EFI_CXX_FLAGS} -MD -MF ${object}.d -c ${source} -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "EFI ${relative}"
    VERBATIM)
  list(APPEND EFI_OBJECTS ${object})
endforeach()

add_custom_command(
  OUTPUT ${EFI_IMAGE}
  COMMAND ${EFI_LINK} /nologo /subsystem:efi_boot_service_driver /entry:${EFI_ENTRY}
          /nodefaultlib /Brepro /opt:ref /opt:icf /out:${EFI_IMAGE} ${EFI_OBJECTS}
  COMMAND ${CMAKE_COMMAND} -DIMAGE=${EFI_IMAGE} -DREADOBJ=${EFI_READOBJ} -DLIMIT=${EFI_SIZE_LIMIT}
          -P ${CMAKE_SOURCE_DIR}/cmake/EfiImageSize.cmake
  DEPENDS ${EFI_OBJECTS} ${CMAKE_SOURCE_DIR}/cmake/EfiImageSize.cmake
  COMMENT "Linking ${EFI_IMAGE}"
  VERBATIM)
add_custom_target(efi_image ALL DEPENDS ${EFI_IMAGE})

# The image size test reads the same budget.
set_property(SOURCE ${CMAKE_SOURCE_DIR}/tests/efi/image_size_test.cpp APPEND PROPERTY
             COMPILE_DEFINITIONS BP_IMAGE_BUDGET=${BP_EFI_IMAGE_BUDGET})
