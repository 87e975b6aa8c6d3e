// The preview page's files, embedded when the program is built (from
// preview/page/).
#pragma once

#include <string_view>

namespace preview::page {

std::string_view index_html();
std::string_view preview_js();
std::string_view preview_css();

}  // namespace preview::page
