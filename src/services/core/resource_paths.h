#pragma once
// Where the program finds its own files (pictures, fonts, sounds, flags): beside the executable
// when it carries an "assets" folder, else under the current folder.
#include <filesystem>
#include <string_view>

namespace tarnwick {

inline constexpr std::string_view FLAGS_DIRECTORY = "assets/images/flags";
// The flag shown for an unknown country or a code that names no picture.
inline constexpr std::string_view UNKNOWN_FLAG_CODE = "un";

// The folder of the executable when it carries an "assets" folder, else the current working
// folder made absolute.
std::filesystem::path resource_base_folder();
// resource_base_folder() / relative. Either separator is accepted ("assets\\images\\flags").
// Does not check that the file exists.
std::filesystem::path ruta_relativa(std::string_view relative);
// ruta_relativa(FLAGS_DIRECTORY)
std::filesystem::path flags_directory();
// FLAGS_DIRECTORY/<code>.png, or FLAGS_DIRECTORY/un.png when there is no such picture or the code
// is not a plain name (letters and digits only: the code comes from the network).
std::filesystem::path get_flag_path(std::string_view country_code);

}  // namespace tarnwick
