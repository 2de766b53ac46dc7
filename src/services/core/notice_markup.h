#pragma once
// Desktop notification services on Linux read a notice's body as markup: "<<NL>> Pro League"
// would lose its tag-like part. The body goes to them escaped, so it shows as written.
#include <string>
#include <string_view>

namespace tarnwick {

// & < > " ' as character references; everything else unchanged.
std::string notice_body_markup(std::string_view text);

}  // namespace tarnwick
