# Prints the section sizes and the file size of the EFI image, and with a
# LIMIT above 0 fails when the file is larger (removing the image, so that
# nothing goes on with it). Run as a step of the image build:
#   cmake -DIMAGE=<image> -DREADOBJ=<llvm-readobj> -DLIMIT=<bytes> -P EfiImageSize.cmake
execute_process(COMMAND ${READOBJ} --sections ${IMAGE}
                OUTPUT_VARIABLE Sections RESULT_VARIABLE Result)
if(NOT Result EQUAL 0)
  message(FATAL_ERROR "${READOBJ} could not read ${IMAGE}")
endif()

# One "Name / VirtualSize / RawDataSize" triple per section, in that order.
string(REGEX MATCHALL "Name: [^ \n]+|VirtualSize: 0x[0-9A-Fa-f]+|RawDataSize: [0-9]+" Fields
       "${Sections}")
set(Report "")
foreach(Field ${Fields})
  if(Field MATCHES "^Name: (.+)$")
    set(Name ${CMAKE_MATCH_1})
  elseif(Field MATCHES "^VirtualSize: (0x[0-9A-Fa-f]+)$")
    math(EXPR Used "${CMAKE_MATCH_1}")
  elseif(Field MATCHES "^RawDataSize: ([0-9]+)$")
    string(APPEND Report "  ${Name}: ${Used} bytes (${CMAKE_MATCH_1} in the file)\n")
  endif()
endforeach()

file(SIZE ${IMAGE} FileSize)
get_filename_component(ImageName ${IMAGE} NAME)
if(LIMIT GREATER 0)
  set(Budget " of ${LIMIT}")
endif()
message(STATUS "${ImageName}: ${FileSize} bytes${Budget}\n${Report}")

if(LIMIT GREATER 0 AND FileSize GREATER LIMIT)
  file(REMOVE ${IMAGE})
  message(FATAL_ERROR "${ImageName} is ${FileSize} bytes, over its flash budget of ${LIMIT} "
                      "bytes: see the section sizes above")
endif()
