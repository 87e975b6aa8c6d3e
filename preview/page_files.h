// The preview page's files, embedded when the program is built (from
// preview/page/).
#pragma once

#include <string_view>

namespace preview::page {

std::string_view IndexHtml();
std::string_view PreviewJs();
std::string_view PreviewCss();

}  // namespace preview::page
