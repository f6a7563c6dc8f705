#pragma once
// The speech-recognition models the control panel offers, and what makes a folder one.
#include <filesystem>
#include <vector>

namespace quorix {

struct VoskModel {
  const char* id;
  const char* label;
  const char* description;
  const char* url_path;
};
inline constexpr const char* VOSK_MODEL_HOST_DEFAULT = "https://alphacephei.com";
extern const std::vector<VoskModel> VOSK_MODELS;

// The model's folder in the program's data folder, where an installation puts it.
inline constexpr const char* MODEL_DIR_NAME = "model";

// Valid speech-recognition model folder: not empty, an existing folder with "am" and "conf".
bool model_folder_is_valid(const std::filesystem::path& path);

}  // namespace quorix
