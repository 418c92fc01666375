# The web build's toolchain: Debian's emscripten. Use with
#   cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=cmake/web-toolchain.cmake
# (scripts/web.sh does this). Debian's emscripten runs its JavaScript parts on the machine's node,
# which must find the node modules Debian installs.
if(NOT DEFINED ENV{NODE_PATH})
  set(ENV{NODE_PATH} /usr/share/nodejs)
endif()
set(EMSCRIPTEN_ROOT_PATH /usr/share/emscripten CACHE PATH "emscripten's folder")
include(${EMSCRIPTEN_ROOT_PATH}/cmake/Modules/Platform/Emscripten.cmake)
