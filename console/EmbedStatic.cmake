# Writes OUTPUT, a C++ file that holds each of FILES (paths joined by "|") as a StaticFile named
# by its file name, with its content type from its extension.
string(REPLACE "|" ";" FILES "${FILES}")
set(entries "")
foreach(file ${FILES})
  get_filename_component(name ${file} NAME)
  get_filename_component(extension ${file} LAST_EXT)
  if(extension STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(extension STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(extension STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(extension STREQUAL ".svg")
    set(type "image/svg+xml")
  else()
    message(FATAL_ERROR "${file}: no content type for ${extension}")
  endif()
  file(READ ${file} content)
  string(FIND "${content}" ")mervane\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the literal's delimiter")
  endif()
  string(APPEND entries "    {\"${name}\", {\"${type}\", R\"mervane(${content})mervane\"}},\n")
endforeach()
file(WRITE ${OUTPUT}.new "// Made by EmbedStatic.cmake from console/static; not edited by hand.
#include <map>
#include <string_view>

#include \"console/StaticFiles.h\"

namespace mervane::console {

const StaticFile* staticFile(std::string_view name) {
    static const std::map<std::string_view, StaticFile> files{
${entries}    };
    const auto found = files.find(name);
    return found == files.end() ? nullptr : &found->second;
}

}  // namespace mervane::console
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
