# Writes OUT, a C++ source that holds every profile file of DIR (*.json) as bytes: the program
# then needs no profile file to start the virtual drive, wherever it is put.
#   cmake -DDIR=profiles -DOUT=builtin_profiles_data.cpp -P embed_profiles.cmake
file(GLOB files "${DIR}/*.json")
list(SORT files)
set(arrays "")
set(entries "")
foreach(file IN LISTS files)
  get_filename_component(name "${file}" NAME_WE)
  string(MAKE_C_IDENTIFIER "${name}" id)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char k_${id}[${size}] = {${bytes}};\n")
  string(APPEND entries "        {\"${name}\", std::string_view(reinterpret_cast<const char*>(k_${id}), ${size})},\n")
endforeach()
set(text "// Generated from the profiles/ folder by cmake/embed_profiles.cmake; do not edit.
#include \"sim/builtin_profiles.h\"

namespace kvl {

namespace {
${arrays}}  // namespace

const std::vector<BuiltinProfile>& BuiltinProfiles() {
    static const std::vector<BuiltinProfile> profiles = {
${entries}    };
    return profiles;
}

}  // namespace kvl
")
# Rewritten only when it changes, so that a build after an unchanged profile compiles nothing.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
