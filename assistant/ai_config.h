#pragma once
// The assistant's settings and their file, ai_config.json.
//
// The file holds the assistant's name (also the wake word), the language model, the user's
// first name and own context, the reply length, spoken confirmation, the command cooldown, the
// speech voice with its two scales, the radio effect and the game-log switches. Loading fills in
// the defaults and validates; saving writes fourteen keys in a fixed order, atomically.
#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/file_sync.h"
#include "support/json.h"

namespace quorix::assistant {

inline constexpr std::string_view AI_CONFIG_FILE = "ai_config.json";

inline constexpr std::string_view DEFAULT_AI_NAME = "Tarsa";
inline constexpr std::string_view DEFAULT_OLLAMA_MODEL = "llama3.2";
inline constexpr double DEFAULT_TRIGGER_COOLDOWN = 3.0;
inline constexpr std::string_view DEFAULT_RESPONSE_LENGTH = "normal";
inline constexpr double DEFAULT_PIPER_LENGTH_SCALE = 1.0;
inline constexpr double DEFAULT_PIPER_NOISE_SCALE = 0.667;
inline constexpr bool DEFAULT_RADIO_EFFECT = false;

// Bounds of the setters (and of the loader for the two scales).
inline constexpr double TRIGGER_COOLDOWN_MIN_S = 0.5;
inline constexpr double TRIGGER_COOLDOWN_MAX_S = 10.0;
inline constexpr double PIPER_SPEED_MIN = 0.5;
inline constexpr double PIPER_SPEED_MAX = 2.0;
inline constexpr double PIPER_LENGTH_SCALE_MIN = 0.5;
inline constexpr double PIPER_LENGTH_SCALE_MAX = 2.0;
inline constexpr double PIPER_NOISE_SCALE_MIN = 0.0;
inline constexpr double PIPER_NOISE_SCALE_MAX = 1.5;

struct ModelInfo {
  std::string_view id;
  std::string_view label;
  std::string_view description;
};

// The models that the page offers; the model setter accepts any other id as well.
inline constexpr std::array<ModelInfo, 2> AVAILABLE_MODELS = {{
    {"llama3.2", "Llama 3.2 (3B) — léger",
     "~2 Go. Rapide, tourne sur presque tous les PC, même sans carte graphique dédiée."},
    {"llama3.1:8b", "Llama 3.1 (8B) — meilleure qualité",
     "~4,7 Go. Réponses plus cohérentes, demande un PC gaming standard (~8 Go de RAM/VRAM "
     "libres)."},
}};

// AVAILABLE_MODELS as the page reads it: a list of {id, label, description}.
Json available_models_json();

struct PiperVoice {
  std::string_view id;
  std::string_view label;
  // Path of the voice on the voice repository, without extension; the host is a setting.
  std::string_view url_path;
};

// Host of the voice repository unless the player configures another one.
inline constexpr std::string_view PIPER_VOICES_DEFAULT_HOST = "https://huggingface.co";

inline constexpr std::array<PiperVoice, 6> PIPER_VOICES = {{
    {"fr_FR-siwis-medium", "Siwis — voix féminine, très naturelle (qualité medium)",
     "/rhasspy/piper-voices/resolve/main/fr/fr_FR/siwis/medium/fr_FR-siwis-medium"},
    {"fr_FR-siwis-low", "Siwis — même voix féminine, version légère/rapide",
     "/rhasspy/piper-voices/resolve/main/fr/fr_FR/siwis/low/fr_FR-siwis-low"},
    {"fr_FR-tom-medium", "Tom — voix masculine, ton neutre",
     "/rhasspy/piper-voices/resolve/main/fr/fr_FR/tom/medium/fr_FR-tom-medium"},
    {"fr_FR-gilles-low", "Gilles — voix masculine",
     "/rhasspy/piper-voices/resolve/main/fr/fr_FR/gilles/low/fr_FR-gilles-low"},
    {"fr_FR-upmc-medium", "UPMC — voix mixte (jessica/pierre)",
     "/rhasspy/piper-voices/resolve/main/fr/fr_FR/upmc/medium/fr_FR-upmc-medium"},
    {"fr_FR-mls_1840-low", "MLS 1840 — voix alternative",
     "/rhasspy/piper-voices/resolve/main/fr/fr_FR/mls_1840/low/fr_FR-mls_1840-low"},
}};

// The voice of that id (exact match), or nullptr.
const PiperVoice* find_piper_voice(std::string_view voice_id);
// The voice's address without extension: host (without its trailing "/") + path. The model
// is this + ".onnx", its configuration this + ".onnx.json".
std::string piper_voice_url_base(const PiperVoice& voice,
                                 std::string_view host = PIPER_VOICES_DEFAULT_HOST);

struct ResponseLengthInstruction {
  std::string_view key;
  std::string_view instruction;
};

inline constexpr std::array<ResponseLengthInstruction, 3> RESPONSE_LENGTH_INSTRUCTIONS = {{
    {"short",
     "Réponds en une seule phrase très courte (15 mots maximum). Va droit au but : pas de "
     "salutation ni de formule de politesse si elle n'est pas indispensable, ne reformule pas la "
     "question, ne rajoute pas de contexte non demandé. Ne pose une question de suivi que si "
     "c'est absolument indispensable pour comprendre la demande — sinon n'en pose aucune."},
    {"normal",
     "Réponds de façon concise : quelques phrases courtes suffisent pour la plupart des "
     "échanges. Ne pose jamais plus d'une question de suivi à la fois — évite d'enchaîner "
     "plusieurs questions dans la même réponse."},
    {"long",
     "Tu peux développer tes réponses plus en détail quand le sujet le justifie, tout en restant "
     "clair et bien structuré. Limite-toi quand même à une question de suivi à la fois."},
}};

// The instruction of that key, or nullptr when it is not one of the three keys.
const std::string_view* find_response_length_instruction(std::string_view key);
bool is_response_length(std::string_view key);

// The fifteen keys with their defaults, `voice` (unused, kept for old files) second. This is
// also the content that a full reset writes.
Json ai_config_defaults();
inline Json ai_config_reset_form() {
  return ai_config_defaults();
}

// The mapping of the fifteen keys: defaults, overridden by the file's values for the keys it
// holds, then validated (reply length, voice, both scales, flags, player handle). A missing,
// unreadable or damaged file gives the defaults, silently. Never throws.
Json load_ai_config(const std::filesystem::path& path);
// The same validation applied to an already parsed document (anything that is not an object
// gives the defaults).
Json validate_ai_config(const Json& document);

// The text that a save writes for `config`: its fourteen saved keys in their order (a key
// missing from `config` takes its default, `voice` and unknown keys are left out), the three
// reals written as reals (3.0).
std::string ai_config_file_text(const Json& config);
// Writes that text atomically. Throws FileError when the file cannot be written.
void save_ai_config(const std::filesystem::path& path, const Json& config,
                    FileSync* sync = nullptr);

// The file of one program instance, with its saves serialised: setters on the page's threads
// and the game-log watcher may save at the same time. One store per file.
class AiConfigStore {
 public:
  // Saves are flushed to the disk through `sync` when given.
  explicit AiConfigStore(std::filesystem::path path, FileSync* sync = nullptr)
      : path_(std::move(path)), sync_(sync) {}

  const std::filesystem::path& path() const { return path_; }
  Json load() const;
  // Throws FileError; the file then holds its previous content.
  void save(const Json& config);
  // Rewrites the file with the defaults, all fifteen keys.
  void write_reset_form();

 private:
  std::filesystem::path path_;
  FileSync* sync_ = nullptr;
  mutable std::mutex mutex_;
};

}  // namespace quorix::assistant
