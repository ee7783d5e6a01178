# BoardPolicy::devicepath: the device path library (text to binary and back)
# as a static host library. Its pool comes from the BootServices table that
# the program sets (AllocatePool and FreePool).
include(${CMAKE_CURRENT_LIST_DIR}/BoardPolicyTargets.cmake)
get_filename_component(BoardPolicy_PREFIX ${CMAKE_CURRENT_LIST_DIR}/../../.. ABSOLUTE)
set(BoardPolicy_DATA_DIR ${BoardPolicy_PREFIX}/share/boardpolicy)
