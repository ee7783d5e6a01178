# The harness EFI application that plays the platform around the driver
# inside U-Boot (qemu/harness/): built by the same freestanding toolchain as
# the driver image, as an EFI application (subsystem 10).
set(HARNESS_DIR ${CMAKE_SOURCE_DIR}/qemu/harness)
set(HARNESS_IMAGE ${EFI_DIR}/BoardPolicyHarness.efi)
# Everything but the console, the boot volume and the entry runs on the
# host too, over the simulator's tables, in the tests.
set(HARNESS_HOST_SOURCES
  ${HARNESS_DIR}/boot_sequence.cpp
  ${HARNESS_DIR}/call_log.cpp
  ${HARNESS_DIR}/dxe_services.cpp
  ${HARNESS_DIR}/platform_protocols.cpp
  ${HARNESS_DIR}/report.cpp
  ${HARNESS_DIR}/run_log.cpp
  ${HARNESS_DIR}/service_wrappers.cpp
  ${HARNESS_DIR}/text.cpp)
set(HARNESS_FIRMWARE_SOURCES
  ${HARNESS_DIR}/boot_volume.cpp
  ${HARNESS_DIR}/console.cpp
  ${HARNESS_DIR}/harness_main.cpp)

set(HARNESS_OBJECTS)
foreach(source ${HARNESS_HOST_SOURCES} ${HARNESS_FIRMWARE_SOURCES} ${PLATFORM_SOURCES})
  get_filename_component(stem ${source} NAME_WE)
  # One folder of objects per source folder: platform/ and the harness may
  # share a file name.
  get_filename_component(folder ${source} DIRECTORY)
  get_filename_component(folder ${folder} NAME)
  set(object ${EFI_DIR}/harness_obj/${folder}/${stem}.obj)
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${EFI_DIR}/harness_obj/${folder}
    COMMAND ${EFI_CXX} ${EFI_CXX_FLAGS} -MD -MF ${object}.d -c ${source} -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "EFI harness ${stem}.cpp"
    VERBATIM)
  list(APPEND HARNESS_OBJECTS ${object})
endforeach()
# The firmware sources' objects: the harness uses the driver's window table,
# the device path text conversion and the compiler runtime; the linker keeps
# only what it reaches.
list(APPEND HARNESS_OBJECTS ${EFI_OBJECTS})

add_custom_command(
  OUTPUT ${HARNESS_IMAGE}
  COMMAND ${EFI_LINK} /nologo /subsystem:efi_application /entry:BoardPolicyHarnessEntry
          /nodefaultlib /Brepro /opt:ref /opt:icf /out:${HARNESS_IMAGE} ${HARNESS_OBJECTS}
  DEPENDS ${HARNESS_OBJECTS}
  COMMENT "Linking ${HARNESS_IMAGE}"
  VERBATIM)
add_custom_target(efi_harness ALL DEPENDS ${HARNESS_IMAGE})

add_library(harness_host STATIC ${HARNESS_HOST_SOURCES})
target_link_libraries(harness_host PUBLIC platform_model)
target_compile_options(harness_host PRIVATE -Wall -Wextra)
