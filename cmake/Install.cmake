# `cmake --install build --prefix DIR`: the tools, the image with its FFS file
# and volume, and the device path library for other projects, found by CMake
# (find_package(BoardPolicy), target BoardPolicy::devicepath) or pkg-config
# (boardpolicy).
file(STRINGS ${CMAKE_SOURCE_DIR}/tools/version.h BP_VERSION_LINE REGEX "define BP_TOOLS_VERSION")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" BP_VERSION "${BP_VERSION_LINE}")
set(BP_INCLUDE_DIR include/boardpolicy)
set(BP_PACKAGE_DIR lib/cmake/BoardPolicy)

install(TARGETS ${BP_TOOLS} RUNTIME DESTINATION bin)
install(FILES ${EFI_IMAGE} ${EFI_FFS} ${EFI_FV} DESTINATION share/boardpolicy)

# The library's headers keep their paths: #include "devicepath/text_to_device_path.h".
foreach(layer uefi base devicepath)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${layer} DESTINATION ${BP_INCLUDE_DIR}
          FILES_MATCHING PATTERN "*.h")
endforeach()
set_target_properties(boardpolicy PROPERTIES EXPORT_NAME devicepath)
install(TARGETS boardpolicy EXPORT BoardPolicyTargets ARCHIVE DESTINATION lib
        INCLUDES DESTINATION ${BP_INCLUDE_DIR})
install(EXPORT BoardPolicyTargets NAMESPACE BoardPolicy:: DESTINATION ${BP_PACKAGE_DIR})

include(CMakePackageConfigHelpers)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/BoardPolicyConfigVersion.cmake
                                 VERSION ${BP_VERSION} COMPATIBILITY SameMajorVersion)
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/BoardPolicyConfig.cmake
               ${CMAKE_BINARY_DIR}/package/BoardPolicyConfig.cmake COPYONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/boardpolicy.pc.in
               ${CMAKE_BINARY_DIR}/package/boardpolicy.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/BoardPolicyConfig.cmake
              ${CMAKE_BINARY_DIR}/package/BoardPolicyConfigVersion.cmake
        DESTINATION ${BP_PACKAGE_DIR})
install(FILES ${CMAKE_BINARY_DIR}/package/boardpolicy.pc DESTINATION lib/pkgconfig)
