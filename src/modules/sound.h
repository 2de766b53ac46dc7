#pragma once
// A short WAV played without waiting: wxSound's asynchronous play on Windows; on other systems
// libcanberra, since the toolkit's sound backend there plays nothing, on a thread of its own
// (canberra may wait for the sound server before it returns).
#include <filesystem>
#include <memory>
#include <optional>

namespace tarnwick::ui {

class Sound {
  public:
    // None when the file is missing or cannot be loaded.
    static std::optional<Sound> load(const std::filesystem::path& file);
    void play() const;

  private:
    struct Impl;
    // This system's side of load, for an existing file; null when it cannot be loaded.
    static std::shared_ptr<Impl> open(const std::filesystem::path& file);
    std::shared_ptr<Impl> impl_;
};

}  // namespace tarnwick::ui
