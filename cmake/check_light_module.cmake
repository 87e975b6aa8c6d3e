# cmake -DMODULE=<file> -P check_light_module.cmake
#
# Fails when the dynamic loader would load an image or movie library with
# MODULE: the modules that ffmpeg, melt, GStreamer and Python load reach
# those only through the media module, when a file is read or written.
if(NOT EXISTS "${MODULE}")
  message(FATAL_ERROR "${MODULE}: no such file")
endif()
execute_process(COMMAND ldd "${MODULE}" OUTPUT_VARIABLE listed RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ldd ${MODULE} failed")
endif()
set(heavy "OpenImageIO|libav(codec|format|util|filter|device)|libsw(scale|resample)|libpng|libtiff|libjpeg|libwebp|libgif|libheif|libraw|libopenjp2|OpenEXR|Imath|IlmImf|libIex|opencv|gdal|poppler|libdav1d|libx26[45]|libvpx")
string(REGEX MATCHALL "[^\n]*(${heavy})[^\n]*" found "${listed}")
if(found)
  list(JOIN found "\n" lines)
  message(FATAL_ERROR "${MODULE} loads image or movie libraries of its own:\n${lines}")
endif()
string(REGEX MATCHALL "\n" count "${listed}")
list(LENGTH count count)
message(STATUS "${MODULE}: ${count} libraries, none for images or movies")
